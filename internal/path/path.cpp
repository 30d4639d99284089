// Windows path text: join, lexical clean, directory and base parts, absolute test.
#include "path/path.h"

#include <vector>

namespace path {
namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Index just past the element that starts at i (the next separator or the end).
std::size_t elementEnd(std::string_view p, std::size_t i) {
  while (i < p.size() && !isSep(p[i])) ++i;
  return i;
}

bool equalsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
  if (p.size() < 2 || !isSep(p[0]) || !isSep(p[1])) return 0;
  // Device paths: \\.\X or \\?\X, and \\?\UNC\host\share.
  if (p.size() >= 3 && (p[2] == '.' || p[2] == '?') && (p.size() == 3 || isSep(p[3]))) {
    if (p.size() == 3) return 3;
    std::size_t end = elementEnd(p, 4);
    if (equalsFold(p.substr(4, end - 4), "UNC") && end < p.size()) {
      end = elementEnd(p, end + 1);
      if (end < p.size()) end = elementEnd(p, end + 1);
    }
    return end;
  }
  // UNC: \\host\share. Without a share it is not a volume.
  if (p.size() == 2 || isSep(p[2])) return 0;
  std::size_t hostEnd = elementEnd(p, 2);
  if (hostEnd >= p.size()) return 0;
  std::size_t shareStart = hostEnd + 1;
  std::size_t shareEnd = elementEnd(p, shareStart);
  if (shareEnd == shareStart) return 0;
  return shareEnd;
}

std::string clean(std::string_view p) {
  const std::size_t volLen = volumeLength(p);
  std::string vol(p.substr(0, volLen));
  for (char& c : vol) {
    if (c == '/') c = '\\';
  }
  std::string_view rest = p.substr(volLen);
  if (rest.empty()) {
    // A UNC volume alone stays as it is; a bare drive means its current directory.
    if (volLen > 1 && isSep(p[0]) && isSep(p[1])) return vol;
    return vol + ".";
  }
  const bool rooted = isSep(rest[0]);
  std::vector<std::string_view> parts;
  std::size_t leadingDotDots = 0;  // ".." that cannot be resolved in a relative path
  for (std::size_t i = 0; i < rest.size();) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    if (i >= rest.size()) break;
    std::size_t end = elementEnd(rest, i);
    std::string_view el = rest.substr(i, end - i);
    i = end;
    if (el == ".") continue;
    if (el == "..") {
      if (parts.size() > leadingDotDots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
        ++leadingDotDots;
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = vol;
  if (rooted) out += '\\';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  if (out.size() == vol.size()) out += '.';
  // A first element like "a:b" would read as a drive; keep it relative.
  if (volLen == 0 && !rooted && !parts.empty()) {
    std::string_view first = parts.front();
    if (first.find(':') != std::string_view::npos) out.insert(0, ".\\");
  }
  return out;
}

std::string join(std::initializer_list<std::string_view> elements) {
  std::string joined;
  char last = 0;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (joined.empty()) {
      // The first element is taken unchanged.
    } else if (isSep(last)) {
      // Never make a UNC path out of elements that were not one.
      while (!e.empty() && isSep(e.front())) e.remove_prefix(1);
    } else if (last == ':') {
      // "C:" + "f" is "C:f": relative to the drive's current directory.
    } else {
      joined += '\\';
      last = '\\';
    }
    if (!e.empty()) {
      joined += e;
      last = e.back();
    }
  }
  if (joined.empty()) return "";
  return clean(joined);
}

std::string dir(std::string_view p) {
  const std::size_t volLen = volumeLength(p);
  std::size_t i = p.size();
  while (i > volLen && !isSep(p[i - 1])) --i;
  std::string d = clean(p.substr(volLen, i - volLen));
  if (d == "." && volLen > 1 && isSep(p[0]) && isSep(p[1])) return std::string(p.substr(0, volLen));
  return clean(std::string(p.substr(0, volLen)) + d);
}

std::string base(std::string_view p) {
  p = p.substr(volumeLength(p));
  while (!p.empty() && isSep(p.back())) p.remove_suffix(1);
  std::size_t i = p.size();
  while (i > 0 && !isSep(p[i - 1])) --i;
  p = p.substr(i);
  return p.empty() ? std::string("\\") : std::string(p);
}

bool isAbsolute(std::string_view p) {
  const std::size_t volLen = volumeLength(p);
  if (volLen == 0) return false;
  if (volLen == 2 && p[1] == ':') return p.size() > 2 && isSep(p[2]);
  return true;  // UNC and device paths are always absolute
}

}  // namespace path
