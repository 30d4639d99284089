#include <algorithm>

#include "json/json.h"

namespace json {

void Value::releaseChildren(std::vector<Value>& into) {
  for (auto& e : array_) into.push_back(std::move(e));
  for (auto& m : object_) into.push_back(std::move(m.second));
  array_.clear();
  object_.clear();
}

// Every descendant goes through one flat work list and is emptied before it is
// destroyed, so destroying deep data never recurses.
void Value::clearChildren() {
  if (array_.empty() && object_.empty()) return;
  std::vector<Value> work;
  releaseChildren(work);
  while (!work.empty()) {
    Value v = std::move(work.back());
    work.pop_back();
    v.releaseChildren(work);
  }
}

Value::~Value() { clearChildren(); }

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    clearChildren();
    kind_ = other.kind_;
    bool_ = other.bool_;
    number_ = other.number_;
    string_ = std::move(other.string_);
    array_ = std::move(other.array_);
    object_ = std::move(other.object_);
  }
  return *this;
}

Value Value::array(std::vector<Value> elements) {
  Value v;
  v.kind_ = Kind::Array;
  v.array_ = std::move(elements);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  // Later members win over earlier ones with the same key.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  for (auto& m : members) {
    if (!v.object_.empty() && v.object_.back().first == m.first) {
      v.object_.back().second = std::move(m.second);
    } else {
      v.object_.push_back(std::move(m));
    }
  }
  return v;
}

const Value* Value::find(std::string_view key) const {
  auto it = std::lower_bound(object_.begin(), object_.end(), key,
                             [](const Member& m, std::string_view k) { return m.first < k; });
  return it != object_.end() && it->first == key ? &it->second : nullptr;
}

void Value::set(std::string key, Value v) {
  auto it = std::lower_bound(object_.begin(), object_.end(), key,
                             [](const Member& m, std::string_view k) { return m.first < k; });
  if (it != object_.end() && it->first == key) {
    it->second = std::move(v);
  } else {
    object_.emplace(it, std::move(key), std::move(v));
  }
}

bool Value::erase(std::string_view key) {
  auto it = std::lower_bound(object_.begin(), object_.end(), key,
                             [](const Member& m, std::string_view k) { return m.first < k; });
  if (it == object_.end() || it->first != key) return false;
  object_.erase(it);
  return true;
}

}  // namespace json
