// A broken form resource is refused with an error that names the broken
// line. Each case is the real resource with one line changed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "editor/throngwell_edit_form.h"
#include "platform/gui/form_reader.h"

namespace tw {
namespace {

std::vector<std::string> ResourceLines() {
  std::vector<std::string> lines;
  std::istringstream in(ThrongwellEditFormResource());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

struct TBreak {
  const char* Name;
  const char* Within;  // the object line after which the line is searched ("" = from the top)
  const char* Line;    // the line to change, without its indentation
  const char* Into;    // its new text, without indentation (null: the line is removed)
  const char* Says;    // part of the message
};

// The resource with one line changed, and that line's number (1-based).
std::pair<std::string, int32_t> Broken(const TBreak& b) {
  std::vector<std::string> lines = ResourceLines();
  size_t from = 0;
  if (*b.Within != '\0') {
    while (from < lines.size() && lines[from].find(b.Within) == std::string::npos) ++from;
  }
  for (size_t i = from; i < lines.size(); ++i) {
    const size_t indent = lines[i].find_first_not_of(' ');
    if (indent == std::string::npos || lines[i].substr(indent) != b.Line) continue;
    if (b.Into == nullptr) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      lines[i] = lines[i].substr(0, indent) + b.Into;
    }
    return {Join(lines), static_cast<int32_t>(i) + 1};
  }
  ADD_FAILURE() << "no line '" << b.Line << "' in the resource";
  return {Join(lines), 0};
}

class BrokenResource : public ::testing::TestWithParam<TBreak> {};

TEST_P(BrokenResource, IsRefusedNamingTheLine) {
  const TBreak b = GetParam();
  const auto [text, line] = Broken(b);
  ASSERT_GT(line, 0);
  try {
    tThrongwellEditForm form(text);
    FAIL() << "the broken resource was accepted";
  } catch (const EFormResourceError& e) {
    EXPECT_EQ(e.Line(), line) << e.what();
    EXPECT_NE(std::string(e.what()).find("line " + std::to_string(line) + ":"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(b.Says), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenResource,
    ::testing::Values(
        TBreak{"UnknownClass", "", "object rkMix: TRubberKnob", "object rkMix: TRubberNob", "unknown class TRubberNob"},
        TBreak{"UnknownRootProperty", "", "Scaled = False", "Scaling = False", "unknown property Scaling"},
        TBreak{"UnknownKnobProperty", "object rkMix:", "Quantise = False", "Quantize = False", "unknown property Quantize"},
        TBreak{"UnknownHandler", "object rkMix:", "OnChange = rkMixChange", "OnChange = rkMixChanged",
               "unknown event handler rkMixChanged"},
        TBreak{"UnknownComponent", "object rkMix:", "MainImage = iKnobDark", "MainImage = iKnobDarker",
               "unknown component iKnobDarker"},
        TBreak{"ComponentOfTheWrongClass", "object rkMix:", "DotImage = InnerDot", "DotImage = rkGain", "wrong class"},
        TBreak{"UnknownPicture", "object iKnob:", "Picture.Asset = 'iKnob'", "Picture.Asset = 'iKnobb'",
               "unknown picture"},
        TBreak{"UnterminatedString", "", "Caption = 'Throngwell'", "Caption = 'Throngwell", "unterminated string"},
        TBreak{"MalformedNumber", "", "ClientWidth = 828", "ClientWidth = 828e", "malformed number"},
        TBreak{"MalformedHexNumber", "object rkMix:", "Colour = $00FBFBFB", "Colour = $", "malformed hexadecimal"},
        TBreak{"StringForANumber", "", "ClientHeight = 423", "ClientHeight = '423'", "expected an integer"},
        TBreak{"NumberForABoolean", "object rkMix:", "DoShadow = True", "DoShadow = 1", "expected True or False"},
        TBreak{"MalformedSet", "", "Font.Style = []", "Font.Style = [fsBold,]", ""},
        TBreak{"NumberInASet", "", "Font.Style = []", "Font.Style = [3]", ""},
        TBreak{"UnknownFontStyle", "", "Font.Style = []", "Font.Style = [fsWobbly]", "fsWobbly"},
        TBreak{"NameInAList", "object rkMix:", "'Dry'", "Dry", "expected a string or ')' in a list"},
        TBreak{"NumberInAList", "object rkMix:", "'Dry'", "42", "expected a string or ')' in a list"},
        TBreak{"DuplicateName", "object rkDryDelay:", "object rkDryDelay: TRubberKnob", "object rkMix: TRubberKnob",
               "duplicate component name rkMix"}),
    [](const auto& test) { return std::string(test.param.Name); });

// Without its last 'end' the resource runs out inside the form: the error
// names the end of the text and the object left open.
TEST(BrokenResourceEnd, AMissingEndNamesTheEndOfTheText) {
  std::vector<std::string> lines = ResourceLines();
  ASSERT_EQ(lines.back(), "end");
  lines.pop_back();
  const int32_t last = static_cast<int32_t>(lines.size());
  try {
    tThrongwellEditForm form(Join(lines));
    FAIL() << "accepted";
  } catch (const EFormResourceError& e) {
    EXPECT_GE(e.Line(), last) << e.what();
    EXPECT_LE(e.Line(), last + 1) << e.what();
    EXPECT_NE(std::string(e.what()).find("missing 'end' of ThrongwellEditForm"), std::string::npos) << e.what();
  }
}

// An inner object without its 'end' swallows the next objects; the form
// then runs out of text, one 'end' short.
TEST(BrokenResourceEnd, AMissingInnerEndIsCaughtToo) {
  std::vector<std::string> lines = ResourceLines();
  size_t i = 0;
  while (i < lines.size() && lines[i].find("object rkMix:") == std::string::npos) ++i;
  while (i < lines.size() && lines[i] != "  end") ++i;
  ASSERT_LT(i, lines.size());
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  EXPECT_THROW(tThrongwellEditForm form(Join(lines)), EFormResourceError);
}

TEST(BrokenResourceEnd, TextAfterTheLastEndIsRefused) {
  std::vector<std::string> lines = ResourceLines();
  lines.push_back("object Extra: TLabel");
  try {
    tThrongwellEditForm form(Join(lines));
    FAIL() << "accepted";
  } catch (const EFormResourceError& e) {
    EXPECT_EQ(e.Line(), static_cast<int32_t>(lines.size())) << e.what();
  }
}

// A resource that reads well but lacks a component the form works with.
TEST(BrokenResourceEnd, AMissingComponentIsNamed) {
  const auto [text, line] =
      Broken({"", "", "object labLCDAlto: TLabel", "object labLCDAlt: TLabel", ""});
  ASSERT_GT(line, 0);
  try {
    tThrongwellEditForm form(text);
    FAIL() << "accepted";
  } catch (const EFormResourceError& e) {
    EXPECT_NE(std::string(e.what()).find("labLCDAlto"), std::string::npos) << e.what();
  }
}

TEST(Resource, TheBuiltInResourceReads) {
  tThrongwellEditForm form(ThrongwellEditFormResource());
  EXPECT_EQ(form.ClientWidth(), 828);
  EXPECT_EQ(form.ClientHeight(), 423);
  EXPECT_EQ(form.Caption(), "Throngwell");
}

}  // namespace
}  // namespace tw
