#include <gtest/gtest.h>
#include <windows.h>

#include "path/path.h"
#include "sandbox.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/wide.h"

namespace {

using harness::exists;
using harness::readText;
using harness::writeText;

class FsTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string at(std::string_view name) const { return path::join({box.root, name}); }
  void setReadOnly(const std::string& p) {
    ASSERT_TRUE(SetFileAttributesW(sys::wide(p).c_str(), FILE_ATTRIBUTE_READONLY));
  }
};

TEST_F(FsTest, ErrorTextNamesOperationPathAndSystemMessage) {
  auto r = sys::readFile(at("missing.txt"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "open " + at("missing.txt") + ": " + sys::systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(sys::isNotFound(r.error()));
  auto s = sys::stat(at("no\\such\\dir"));
  ASSERT_FALSE(s);
  EXPECT_TRUE(sys::isNotFound(s.error()));
}

TEST_F(FsTest, SystemMessageKeepsFinalPeriodAndNoLineBreak) {
  const std::string m = sys::systemMessage(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), '.');
  EXPECT_EQ(m.find('\n'), std::string::npos);
}

TEST_F(FsTest, ReadingADirectoryFailsAtTheReadNotAsInUse) {
  ASSERT_TRUE(sys::mkdirAll(at("d")));
  auto r = sys::readFile(at("d"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.rfind("read " + at("d") + ": ", 0), 0u) << r.error().text;
  EXPECT_NE(r.error().code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_NE(r.error().code, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
}

TEST_F(FsTest, MkdirAllCreatesParentsAndRefusesAFileInTheWay) {
  ASSERT_TRUE(sys::mkdirAll(at("a\\b\\c")));
  ASSERT_TRUE(sys::mkdirAll(at("a\\b\\c")));  // existing is fine
  writeText(at("file"), "x");
  auto made = sys::mkdirAll(at("file\\sub"));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text.rfind("mkdir " + at("file"), 0), 0u) << made.error().text;
}

TEST_F(FsTest, WriteFileTruncatesAndKeepsAttributes) {
  const std::string f = at("f.bin");
  writeText(f, "a long first content");
  ASSERT_TRUE(SetFileAttributesW(sys::wide(f).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(sys::writeFile(f, "short"));
  EXPECT_EQ(readText(f), "short");
  EXPECT_TRUE(GetFileAttributesW(sys::wide(f).c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FsTest, CreateEmptyFileNeverTruncates) {
  const std::string f = at("key");
  ASSERT_TRUE(sys::createEmptyFileIfMissing(f));
  EXPECT_EQ(readText(f), "");
  writeText(f, "secret");
  ASSERT_TRUE(sys::createEmptyFileIfMissing(f));
  EXPECT_EQ(readText(f), "secret");
}

TEST_F(FsTest, ReplaceFileSwapsContentAndLeavesNoTemporary) {
  const std::string f = at("settings.json");
  writeText(f, "old");
  ASSERT_TRUE(sys::replaceFile(f, "new"));
  EXPECT_EQ(readText(f), "new");
  ASSERT_TRUE(sys::replaceFile(at("fresh.json"), "{}"));
  EXPECT_EQ(readText(at("fresh.json")), "{}");
  int entries = 0;
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(sys::wide(at("*")).c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") ++entries;
    EXPECT_EQ(n.find(L".tmp"), std::wstring::npos) << sys::narrow(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // src, profile, work, tools, temp, settings.json, fresh.json
  EXPECT_EQ(entries, 7);
}

TEST_F(FsTest, ReplaceFileRefusesReadOnlyAndKeepsBytes) {
  const std::string f = at("ro.json");
  writeText(f, "keep me");
  setReadOnly(f);
  auto r = sys::replaceFile(f, "changed");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "open " + f + ": " + sys::systemMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(readText(f), "keep me");
  SetFileAttributesW(sys::wide(f).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FsTest, ReplaceFileIntoMissingFolderFailsCleanly) {
  auto r = sys::replaceFile(at("nope\\settings.json"), "{}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(sys::isNotFound(r.error())) << r.error().text;
}

TEST_F(FsTest, RemoveFileClearsReadOnly) {
  const std::string f = at("ro.exe");
  writeText(f, "x");
  setReadOnly(f);
  ASSERT_TRUE(sys::removeFile(f));
  EXPECT_FALSE(exists(f));
}

TEST_F(FsTest, RemoveAllTakesTreeWithReadOnlyFiles) {
  const std::string d = at("cfg");
  writeText(path::join({d, "session-key"}), "k");
  writeText(path::join({d, "sub", "deeper", "x.txt"}), "x");
  setReadOnly(path::join({d, "sub", "deeper", "x.txt"}));
  setReadOnly(path::join({d, "session-key"}));
  ASSERT_TRUE(sys::removeAll(d));
  EXPECT_FALSE(exists(d));
  ASSERT_TRUE(sys::removeAll(d));  // already gone is fine
}

TEST_F(FsTest, RemoveAllLeavesWhatALinkPointsTo) {
  const std::string target = at("elsewhere");
  writeText(path::join({target, "precious.txt"}), "keep");
  const std::string d = at("cfg");
  ASSERT_TRUE(sys::mkdirAll(d));
  const std::string link = path::join({d, "link"});
  if (!CreateSymbolicLinkW(
          sys::wide(link).c_str(), sys::wide(target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "this system cannot create directory links (error " << GetLastError()
                 << "); the test runs where it can";
  }
  ASSERT_TRUE(sys::removeAll(d));
  EXPECT_FALSE(exists(d));
  EXPECT_EQ(readText(path::join({target, "precious.txt"})), "keep");
}

}  // namespace
