#include "json/json.h"
#include "text/utf.h"

namespace json {

void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t run = i;
    while (run < s.size()) {
      const auto c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') break;
      ++run;
    }
    if (run > i) {
      out.append(s.substr(i, run - i));
      i = run;
      continue;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '"':
          out += "\\\"";
          continue;
        case '\\':
          out += "\\\\";
          continue;
        case '\b':
          out += "\\b";
          continue;
        case '\f':
          out += "\\f";
          continue;
        case '\n':
          out += "\\n";
          continue;
        case '\r':
          out += "\\r";
          continue;
        case '\t':
          out += "\\t";
          continue;
        default:
          break;
      }
      if (b < 0x20 || b == '<' || b == '>' || b == '&') {
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      } else {
        out += static_cast<char>(b);
      }
      continue;
    }
    std::size_t len = 0;
    const char32_t cp = text::decodeUtf8(s.substr(i), len);
    if (cp == text::kReplacement && len == 1) {
      out += "\\ufffd";
    } else if (cp == 0x2028) {
      out += "\\u2028";
    } else if (cp == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

namespace {

void appendIndent(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

// Writes a scalar or an empty container whole; returns false for a container that has
// members or elements, which the caller opens.
bool writeLeaf(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      return true;
    case Kind::Bool:
      out += v.boolean() ? "true" : "false";
      return true;
    case Kind::Number:
      appendNumber(out, v.number());
      return true;
    case Kind::String:
      appendQuoted(out, v.string());
      return true;
    case Kind::Array:
      if (v.elements().empty()) {
        out += "[]";
        return true;
      }
      return false;
    case Kind::Object:
      if (v.members().empty()) {
        out += "{}";
        return true;
      }
      return false;
  }
  return true;
}

}  // namespace

std::string write(const Value& root) {
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  std::string out;
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    if (writeLeaf(out, v)) return;
    out += v.kind() == Kind::Object ? '{' : '[';
    stack.push_back({&v, 0});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const bool isObject = f.container->kind() == Kind::Object;
    const std::size_t size =
        isObject ? f.container->members().size() : f.container->elements().size();
    if (f.next == size) {
      stack.pop_back();
      appendIndent(out, stack.size());
      out += isObject ? '}' : ']';
      continue;
    }
    const std::size_t i = f.next++;
    if (i > 0) out += ',';
    appendIndent(out, stack.size());
    if (isObject) {
      const auto& m = f.container->members()[i];
      appendQuoted(out, m.first);
      out += ": ";
      open(m.second);  // may grow the stack: f is not used after this
    } else {
      open(f.container->elements()[i]);
    }
  }
  return out;
}

}  // namespace json
