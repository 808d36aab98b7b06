#pragma once
// An accessibility tree built by the test: elements with or without a value and text content,
// parents and children, and the element that has the focus. Counts the readings so a test can
// see which elements a walk asked.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility_tree.h"

namespace vo::test {

class FakeElement : public AccessibleElement, public std::enable_shared_from_this<FakeElement> {
 public:
  static std::shared_ptr<FakeElement> make() { return std::make_shared<FakeElement>(); }

  // An element that offers a value; `value` none makes reading it fail.
  std::shared_ptr<FakeElement> with_value(std::optional<std::string> value) {
    offers_value_ = true;
    value_ = std::move(value);
    return shared_from_this();
  }
  // An element with text content: the whole text (none: reading it fails) and visible ranges.
  std::shared_ptr<FakeElement> with_text(std::optional<std::string> document,
                                         std::vector<std::optional<std::string>> visible = {}) {
    has_text_ = true;
    document_ = std::move(document);
    visible_ = std::move(visible);
    return shared_from_this();
  }
  // Appends the child and makes this element its parent.
  std::shared_ptr<FakeElement> add(std::shared_ptr<FakeElement> child) {
    child->parent_ = weak_from_this();
    children_.push_back(std::move(child));
    return shared_from_this();
  }

  std::optional<std::string> value() const override {
    ++readings_;
    return offers_value_ ? value_ : std::nullopt;
  }
  bool has_text() const override { return has_text_; }
  std::optional<std::string> document_text() const override {
    ++readings_;
    return has_text_ ? document_ : std::nullopt;
  }
  std::vector<std::optional<std::string>> visible_texts() const override {
    return has_text_ ? visible_ : std::vector<std::optional<std::string>>{};
  }
  std::shared_ptr<AccessibleElement> parent() const override { return parent_.lock(); }
  std::shared_ptr<AccessibleElement> find_first_with_text() const override {
    ++searches_;
    return first_with_text(*this);
  }

  int readings() const { return readings_; }
  int searches() const { return searches_; }

 private:
  static std::shared_ptr<AccessibleElement> first_with_text(const FakeElement& element) {
    if (element.offers_value_ || element.has_text_) {
      return std::const_pointer_cast<FakeElement>(element.shared_from_this());
    }
    for (const auto& child : element.children_) {
      if (auto found = first_with_text(*child)) return found;
    }
    return nullptr;
  }

  bool offers_value_ = false;
  std::optional<std::string> value_;
  bool has_text_ = false;
  std::optional<std::string> document_;
  std::vector<std::optional<std::string>> visible_;
  std::weak_ptr<FakeElement> parent_;
  std::vector<std::shared_ptr<FakeElement>> children_;
  mutable std::atomic<int> readings_{0};
  mutable std::atomic<int> searches_{0};
};

class FakeAccessibilityTree : public AccessibilityTree {
 public:
  std::shared_ptr<AccessibleElement> focused_element() override {
    std::lock_guard guard(lock_);
    return focused_;
  }
  void set_focused(std::shared_ptr<AccessibleElement> element) {
    std::lock_guard guard(lock_);
    focused_ = std::move(element);
  }
  // Focus on a plain entry holding `text` (none: no element has the focus).
  void set_field_text(std::optional<std::string> text) {
    if (!text) return set_focused(nullptr);
    set_focused(FakeElement::make()->with_value(std::move(text)));
  }

 private:
  std::mutex lock_;
  std::shared_ptr<AccessibleElement> focused_;
};

}  // namespace vo::test
