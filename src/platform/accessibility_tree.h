#pragma once
// The desktop's accessibility tree, read-only: the UI element that has the keyboard focus, the
// text an element shows or holds, its parents and a search of its subtree. The vocabulary
// watchers read what the user made of a delivered text through it.
//
// Password fields never give their text: an implementation answers for them as for an element
// without text, and its searches pass over them.
//
// Threading: any thread. Every call asks the application that shows the element and may take a
// moment; each returns within the implementation's time limit, a failure counting as "nothing".
// An element stays usable while its object lives, though it may stop answering when its
// application closes it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vo {

class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;

  // The element's editable value (the content of an entry or an editor), or none when it has
  // no editable value or it cannot be read.
  virtual std::optional<std::string> value() const = 0;

  // Whether the element shows text content, editable or not (a document, a label, a terminal).
  virtual bool has_text() const = 0;
  // The whole text content; none when there is none or it cannot be read.
  virtual std::optional<std::string> document_text() const = 0;
  // The text of each range currently on screen, in order; a range that cannot be read is none.
  virtual std::vector<std::optional<std::string>> visible_texts() const = 0;

  // The parent in the tree; none at the top or when it cannot be found.
  virtual std::shared_ptr<AccessibleElement> parent() const = 0;

  // The first element of the subtree (this element, its children and their descendants, in
  // document order) that offers an editable value or text content, even an empty one; none when
  // there is none.
  virtual std::shared_ptr<AccessibleElement> find_first_with_text() const = 0;
};

class AccessibilityTree {
 public:
  virtual ~AccessibilityTree() = default;

  // The element with the keyboard focus, or none.
  virtual std::shared_ptr<AccessibleElement> focused_element() = 0;
};

}  // namespace vo
