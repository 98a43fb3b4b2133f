#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gui/types.h"

namespace tw {

// An ordered list of texts that tells a listener about every edit. OnChanging
// is raised before and OnChange after each edit (once for a whole
// BeginUpdate/EndUpdate bracket); an edit that changes nothing, such as
// clearing an empty list, raises neither.
class TStringList : public TObject {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> texts);

  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  // Index out of range gives an empty text.
  const std::string& operator[](int32_t index) const noexcept;
  const std::vector<std::string>& Items() const noexcept { return items_; }

  void Add(const std::string& text);
  void Insert(int32_t index, const std::string& text);
  void Delete(int32_t index);
  void Put(int32_t index, const std::string& text);
  void Clear();
  void Assign(const TStringList& source);
  void Assign(const std::vector<std::string>& texts);
  int32_t IndexOf(const std::string& text) const noexcept;

  // The texts joined by line breaks, and splitting such a text into lines.
  std::string Text() const;
  void SetText(const std::string& text);

  void BeginUpdate() noexcept { ++updateCount_; }
  void EndUpdate();

  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

 private:
  void Changing();
  void Changed();

  std::vector<std::string> items_;
  int32_t updateCount_ = 0;
  bool pending_ = false;
};

}  // namespace tw
