// Throughput and peak memory of the settings rewrite on generated documents of six shapes.
//
// One run is what setup does with a settings file: the text is copied into a buffer of its
// own (the file as read), parsed as an object (a codec that can take the buffer takes it;
// else it is read and then freed), statusLine set, the document written back, and
// everything freed. The time covers parse, set, write and teardown; the copy is made
// before the clock starts. Peak memory is the most heap the run held at once, the input
// buffer included: every block from operator new (all forms) counts with
// malloc_usable_size plus the allocator's 8-byte header, from the moment the run starts
// (the generated document itself is not counted). The output is freed after the clock
// stops, once it is hashed.
//
// The source builds against any revision of the codec that has parseObject, set and write,
// so bench/compare can run an older one beside this one.
//
//   json_bench [--shape NAME] [--mb N] [--runs N] [--max-peak X]
//
// prints one line per shape: shape, MB, MB/s (of the fastest run, the one least disturbed
// by other work on the machine), peak as a multiple of
// the input, output size as a multiple of the input, and a hash of the output. With
// --max-peak it fails when a shape's peak exceeds X times its input.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace {

std::size_t gLive = 0;
std::size_t gPeak = 0;

std::size_t footprint(void* p) { return malloc_usable_size(p) + 8; }

void* allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  gLive += footprint(p);
  gPeak = std::max(gPeak, gLive);
  return p;
}

void deallocate(void* p) {
  if (p == nullptr) return;
  gLive -= footprint(p);
  std::free(p);
}

void* allocateAligned(std::size_t n, std::align_val_t a) {
  void* p = nullptr;
  if (posix_memalign(&p, std::max(sizeof(void*), static_cast<std::size_t>(a)), n == 0 ? 1 : n)) {
    throw std::bad_alloc();
  }
  gLive += footprint(p);
  gPeak = std::max(gPeak, gLive);
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { deallocate(p); }
void operator delete[](void* p) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete(void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { deallocate(p); }

namespace {

// A fixed pseudo-random sequence, so every build sees the same documents.
struct Random {
  std::uint64_t s = 0x243F6A8885A308D3ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// Objects in objects: the members a settings entry might have, a list and two levels more.
std::string nested(std::size_t size) {
  std::string s = "{";
  for (int i = 0; s.size() < size; ++i) {
    if (i > 0) s += ',';
    const std::string n = std::to_string(i);
    s += "\"key" + n + "\":{\"name\":\"entry <" + n + "> caf\xC3\xA9\",\"value\":" + n +
         ".25,\"on\":true,\"list\":[1,2,3,\"x\\ny\",null],\"nested\":{\"deep\":{\"k\":-1e-9}}}";
  }
  return s + "}";
}

// One wide array of numbers: integers below a million and decimals with two to four
// fraction digits, half each.
std::string numbers(std::size_t size) {
  Random r;
  std::string s = "{\"numbers\":[";
  for (int i = 0; s.size() < size; ++i) {
    if (i > 0) s += ',';
    if (r.below(2) == 0) {
      s += std::to_string(r.below(1000000));
    } else {
      const int digits = 2 + static_cast<int>(r.below(3));
      std::uint64_t scale = 1;
      for (int d = 0; d < digits; ++d) scale *= 10;
      const std::uint64_t v = r.below(1000 * scale);
      std::string frac = std::to_string(v % scale);
      frac.insert(0, static_cast<std::size_t>(digits) - frac.size(), '0');
      s += std::to_string(v / scale) + "." + frac;
    }
  }
  return s + "]}";
}

// One long string of text: lines of ASCII words with escaped line feeds and quotes, and
// now and then a character outside ASCII.
std::string longString(std::size_t size) {
  Random r;
  std::string s = "{\"text\":\"";
  while (s.size() < size) {
    for (int w = 0; w < 12; ++w) {
      const std::size_t len = 2 + r.below(8);
      for (std::size_t i = 0; i < len; ++i) s += static_cast<char>('a' + r.below(26));
      s += r.below(40) == 0 ? "\xC3\xA9 " : r.below(60) == 0 ? "\\\" " : " ";
    }
    s += "\\n";
  }
  return s + "\"}";
}

// Many distinct keys in one object, in no particular order, each with a small number.
std::string manyKeys(std::size_t size) {
  std::string s = "{";
  char key[32];
  for (std::uint32_t i = 0; s.size() < size; ++i) {
    if (i > 0) s += ',';
    // A bijection of i: distinct keys in an order unrelated to their bytes.
    const std::uint32_t k = (i * 2654435761u) ^ 0x5bd1e995u;
    std::snprintf(key, sizeof key, "\"setting.%08x\":", k);
    s += key;
    s += std::to_string(i % 1000);
  }
  return s + "}";
}

// One key over and over, with a number, a string or a small object as its value.
std::string repeatedKey(std::size_t size) {
  std::string s = "{";
  for (int i = 0; s.size() < size; ++i) {
    if (i > 0) s += ',';
    const std::string n = std::to_string(i % 100);
    switch (i % 3) {
      case 0:
        s += "\"k\":" + n;
        break;
      case 1:
        s += "\"k\":\"v" + n + "\"";
        break;
      default:
        s += "\"k\":{\"a\":" + n + "}";
        break;
    }
  }
  return s + "}";
}

// Two keys in turn, each with an array of 1 to 127 digits: every member replaces the one
// before the last, so the earlier value is never the last thing the reader made.
std::string alternating(std::size_t size) {
  Random r;
  std::string s = "{";
  for (int i = 0; s.size() < size; ++i) {
    if (i > 0) s += ',';
    s += i % 2 == 0 ? "\"a\":[" : "\"b\":[";
    const std::uint64_t n = 1 + r.below(127);
    for (std::uint64_t j = 0; j < n; ++j) {
      if (j > 0) s += ',';
      s += static_cast<char>('0' + r.below(10));
    }
    s += ']';
  }
  return s + "}";
}

struct Shape {
  const char* name;
  std::string (*make)(std::size_t);
};

constexpr Shape kShapes[] = {
    {"nested", nested}, {"numbers", numbers},      {"string", longString},
    {"keys", manyKeys}, {"repeated", repeatedKey}, {"alternating", alternating},
};

struct RunResult {
  double seconds = 0;
  std::size_t peak = 0;
  std::size_t outSize = 0;
  std::uint64_t hash = 0;
  bool ok = false;
};

RunResult runOnce(const std::string& doc) {
  RunResult r;
  std::string input = doc;  // counted: the buffer setup reads the file into
  gPeak = gLive;
  const std::size_t before = gLive - footprint(input.data());
  std::string out;
  const auto t0 = std::chrono::steady_clock::now();
  {
    // Handed over where the codec takes the text; else read as a view and freed here.
    auto v = json::parseObject(std::move(input));
    std::string().swap(input);
    if (v) {
      std::vector<std::pair<std::string, json::Value>> entry;
      entry.emplace_back("command",
                         json::Value("C:/Users/me/AppData/Local/vessik-meter/vessik-meter.exe"));
      entry.emplace_back("type", json::Value("command"));
      v->set("statusLine", json::Value::object(std::move(entry)));
      out = json::write(*v);
      r.ok = true;
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  r.peak = gPeak - before;
  r.outSize = out.size();
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (char c : out) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  r.hash = h;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = nullptr;
  std::size_t mb = 10;
  int runs = 3;
  double maxPeak = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--shape") {
      only = argv[i + 1];
    } else if (flag == "--mb") {
      mb = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (flag == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--max-peak") {
      maxPeak = std::atof(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown flag %s\n", argv[i]);
      return 2;
    }
  }
  int status = 0;
  for (const Shape& shape : kShapes) {
    if (only && std::strcmp(only, shape.name) != 0) continue;
    const std::string doc = shape.make(mb * 1000 * 1000);
    std::vector<double> times;
    RunResult r;
    for (int i = 0; i < runs; ++i) {
      r = runOnce(doc);
      times.push_back(r.seconds);
    }
    if (!r.ok) {
      std::printf("%s: parse failed\n", shape.name);
      return 1;
    }
    std::sort(times.begin(), times.end());
    const double size = static_cast<double>(doc.size());
    const double peak = static_cast<double>(r.peak) / size;
    std::printf("%-11s %3zu MB %8.1f MB/s  peak %5.2fx  output %4.2fx  %016llx\n", shape.name, mb,
                size / 1e6 / times.front(), peak, static_cast<double>(r.outSize) / size,
                static_cast<unsigned long long>(r.hash));
    if (maxPeak > 0 && peak > maxPeak) {
      std::printf("%s: peak %.2fx is above %.2fx\n", shape.name, peak, maxPeak);
      status = 1;
    }
  }
  return status;
}
