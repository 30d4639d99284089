// The real taskkill ends every widget of the machine (or Wine prefix), so this test runs
// alone: no other test may have a widget running meanwhile.
#include <gtest/gtest.h>

#include "path/path.h"
#include "sandbox.h"

namespace {

TEST(UninstallTaskkill, RunningWidgetIsStoppedAndBothBinariesGo) {
  harness::Sandbox box;
  const std::string inst = box.installDir();
  box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
  box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
  ASSERT_TRUE(box.startWidget(path::join({inst, "vessik-widget.exe"})));
  auto o = box.options({"-uninstall"});
  o.input = harness::Input::Pipe;
  o.env["PATH"] = box.tools + ";" + harness::systemDir();
  auto r = harness::run(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(
      r.out.find("Removing binaries...\n  Removed vessik-widget.exe\n  Removed vessik-meter.exe\n"),
      std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(harness::exists(path::join({inst, "vessik-widget.exe"})));
}

}  // namespace
