/*
 * Keeps an ordered list of strings and reports edits to its listeners. An edit first settles its
 * index, then calls Changing, alters the vector and calls Changed; one with nothing to act on
 * returns before any event. While an update bracket is open, Changed only records that something
 * happened, and the EndUpdate that closes the outermost bracket raises OnChange.
 */
#include "platform/gui/strings.h"

namespace tw {

TStringList::TStringList(std::initializer_list<std::string> texts) : items_(texts) {}

const std::string& TStringList::operator[](int32_t index) const noexcept {
  // Static, so the returned reference stays valid after the call.
  static const std::string empty;
  if (index < 0 || index >= Count()) return empty;
  return items_[static_cast<size_t>(index)];
}

void TStringList::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (updateCount_ > 0) {
    pending_ = true;
    return;
  }
  if (OnChange) OnChange(this);
}

void TStringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes negative.
  if (updateCount_ > 0 && --updateCount_ == 0 && pending_) {
    // Cleared before the event, so a handler that opens and closes a bracket of its own does not
    // raise OnChange again for the same edit.
    pending_ = false;
    if (OnChange) OnChange(this);
  }
}

void TStringList::Add(const std::string& text) { Insert(Count(), text); }

void TStringList::Insert(int32_t index, const std::string& text) {
  // Out-of-range positions are clamped, not refused: in a list of three, -1 inserts at the front
  // and 99 appends.
  if (index < 0) index = 0;
  if (index > Count()) index = Count();
  Changing();
  items_.insert(items_.begin() + index, text);
  Changed();
}

void TStringList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Put(int32_t index, const std::string& text) {
  if (index < 0 || index >= Count()) return;
  Changing();
  items_[static_cast<size_t>(index)] = text;
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Assign(const TStringList& source) {
  if (&source == this) return;
  Assign(source.items_);
}

void TStringList::Assign(const std::vector<std::string>& texts) {
  Changing();
  items_ = texts;
  Changed();
}

// Compares exactly, case included, and gives the first of several equal texts.
int32_t TStringList::IndexOf(const std::string& text) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text) return static_cast<int32_t>(i);
  return -1;
}

std::string TStringList::Text() const {
  std::string out;
  for (const std::string& s : items_) {
    out += s;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // CR, LF and CRLF each count as one break; skipping the LF keeps a CRLF from adding an empty
      // line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Only an unterminated last line is left over here. "a\r\n" gives one line and "a\r\n\r\nb"
  // gives "a", "" and "b", which matches the break Text() puts after every item.
  if (!line.empty()) lines.push_back(line);
  Assign(lines);
}

}  // namespace tw
