#include <array>
#include <cstring>

#include "json/json.h"
#include "text/utf.h"

namespace json {
namespace {

// Bytes a quoted string holds as they are.
constexpr std::array<bool, 256> kVerbatim = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) {
    t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  return t;
}();

// The writer runs twice over a value: once counting the bytes, so the text is allocated
// once at its exact size (and can be refused before), once writing them.
struct Count {
  std::size_t n = 0;
  std::string number;
  void put(char) { ++n; }
  void put(const char*, std::size_t len) { n += len; }
  void newline(std::size_t depth) { n += 1 + 2 * depth; }
  void putNumber(double d) {
    number.clear();
    appendNumber(number, d);
    n += number.size();
  }
};

struct Fill {
  char* p;
  std::string number;
  void put(char c) { *p++ = c; }
  void put(const char* s, std::size_t len) {
    std::memcpy(p, s, len);
    p += len;
  }
  void newline(std::size_t depth) {
    *p++ = '\n';
    std::memset(p, ' ', 2 * depth);
    p += 2 * depth;
  }
  void putNumber(double d) {
    number.clear();
    appendNumber(number, d);
    put(number.data(), number.size());
  }
};

struct Append {
  std::string& s;
  void put(char c) { s += c; }
  void put(const char* d, std::size_t len) { s.append(d, len); }
};

template <class Out>
void quote(Out& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.put('"');
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
    const char* run = p;
    while (run != end && kVerbatim[static_cast<unsigned char>(*run)]) ++run;
    if (run != p) {
      out.put(p, static_cast<std::size_t>(run - p));
      p = run;
      continue;
    }
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      ++p;
      switch (b) {
        case '"':
          out.put("\\\"", 2);
          continue;
        case '\\':
          out.put("\\\\", 2);
          continue;
        case '\b':
          out.put("\\b", 2);
          continue;
        case '\f':
          out.put("\\f", 2);
          continue;
        case '\n':
          out.put("\\n", 2);
          continue;
        case '\r':
          out.put("\\r", 2);
          continue;
        case '\t':
          out.put("\\t", 2);
          continue;
        default: {
          // Other control characters, and < > &.
          const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
          out.put(esc, 6);
          continue;
        }
      }
    }
    std::size_t len = 0;
    const char32_t cp =
        text::decodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), len);
    if (cp == text::kReplacement && len == 1) {
      out.put("\\ufffd", 6);
    } else if (cp == 0x2028) {
      out.put("\\u2028", 6);
    } else if (cp == 0x2029) {
      out.put("\\u2029", 6);
    } else {
      out.put(p, len);
    }
    p += len;
  }
  out.put('"');
}

template <class Out>
void emit(Out& out, const Value& root) {
  struct Frame {
    const Value* items;     // an array's
    const Member* members;  // an object's
    std::size_t size;
    std::size_t next;
  };
  std::vector<Frame> stack;
  // Writes a scalar or an empty container whole, or opens a container.
  auto open = [&](const Value& v) {
    switch (v.kind()) {
      case Kind::Null:
        out.put("null", 4);
        return;
      case Kind::Bool:
        if (v.boolean()) {
          out.put("true", 4);
        } else {
          out.put("false", 5);
        }
        return;
      case Kind::Number:
        out.putNumber(v.number());
        return;
      case Kind::String:
        quote(out, v.string());
        return;
      case Kind::Array: {
        const auto e = v.elements();
        if (e.empty()) {
          out.put("[]", 2);
          return;
        }
        out.put('[');
        stack.push_back({e.data(), nullptr, e.size(), 0});
        return;
      }
      case Kind::Object: {
        const auto m = v.members();
        if (m.empty()) {
          out.put("{}", 2);
          return;
        }
        out.put('{');
        stack.push_back({nullptr, m.data(), m.size(), 0});
        return;
      }
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.size) {
      const bool object = f.members != nullptr;
      stack.pop_back();
      out.newline(stack.size());
      out.put(object ? '}' : ']');
      continue;
    }
    const std::size_t i = f.next++;
    if (i > 0) out.put(',');
    out.newline(stack.size());
    if (f.members) {
      const Member& m = f.members[i];
      quote(out, m.key());
      out.put(": ", 2);
      open(m.value());  // may grow the stack: f is not used after this
    } else {
      open(f.items[i]);
    }
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  Append a{out};
  quote(a, s);
}

std::size_t writtenSize(const Value& v) {
  Count c;
  emit(c, v);
  return c.n;
}

void write(const Value& v, std::string& out) {
  const std::size_t size = writtenSize(v);
  const std::size_t at = out.size();
  out.resize(at + size);
  Fill f{out.data() + at, {}};
  emit(f, v);
}

std::string write(const Value& v) {
  std::string out;
  write(v, out);
  return out;
}

}  // namespace json
