#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/controls.h"

namespace tw {

// A text form resource describes a window: nested objects, each with a name,
// a class and published properties, one per line:
//
//   object ThrongwellEditForm: TThrongwellEditForm
//     ClientWidth = 828
//     Caption = 'Throngwell'
//     OnCreate = FormCreate
//     object rkMix: TRubberKnob
//       Left = 516
//       Labels.Strings = (
//         'Dry'
//         'Wet')
//     end
//   end
//
// Values are integers (decimal or $hex), floats, quoted strings ('it''s',
// #65 character codes, pieces joined with +), identifiers (True, clBtnFace,
// component and handler names), sets ([fsBold]), string lists ('a' 'b' in
// parentheses) and binary data ({0A1B}). "//" starts a comment.

// A malformed resource, or an unknown class, property, component or handler.
// The message names the line.
class EFormResourceError : public std::runtime_error {
 public:
  EFormResourceError(int32_t line, const std::string& message);
  int32_t Line() const noexcept { return line_; }

 private:
  int32_t line_;
};

struct TFormValue {
  enum class TKind : uint8_t { Integer, Float, String, Identifier, Set, List, Binary };
  TKind Kind = TKind::Integer;
  int64_t Integer = 0;
  double Float = 0.0;
  std::string Text;                // String and Identifier
  std::vector<std::string> Items;  // Set (identifiers) and List (strings)
  std::vector<uint8_t> Bytes;      // Binary
  int32_t Line = 0;
};

class TFormReadContext;

// What the resource's names bind to outside the resource: the form's event
// handlers and the pictures that image components show.
struct TFormBindings {
  std::map<std::string, TNotifyEvent> Handlers;
  // Loads the named picture; false if there is none.
  std::function<bool(const std::string& name, TBitmap& bitmap)> Pictures;
};

// The classes a resource may name, and their properties.
class TFormRegistry {
 public:
  using TFactory = std::function<TComponent*(TComponent* owner)>;
  using TSetter = std::function<void(TComponent& target, const TFormValue& value, TFormReadContext& context)>;

  // A class and the registered class whose properties it inherits ("" for
  // none). A factory may be empty for classes that only the root can have.
  void RegisterClass(const std::string& name, const std::string& parent, TFactory factory);
  void RegisterProperty(const std::string& className, const std::string& property, TSetter setter);

  bool HasClass(const std::string& name) const;
  // The factory of a class (empty if none).
  TFactory Factory(const std::string& name) const;
  // The setter of a property, searched up the class chain (null if none).
  const TSetter* Setter(const std::string& className, const std::string& property) const;

  // The GUI layer's own classes: TControl, TGraphicControl, TWinControl,
  // TImage, TLabel, TPaintBox, TBevel and TForm.
  static void RegisterStandardClasses(TFormRegistry& registry);

 private:
  struct TClass {
    std::string Parent;
    TFactory Factory;
    std::map<std::string, TSetter> Properties;
  };
  std::map<std::string, TClass> classes_;
};

// What a setter gets besides its value: typed conversions that throw a
// line-naming error for a value of the wrong kind, component references
// resolved once the whole resource is read, handlers and pictures.
class TFormReadContext {
 public:
  TFormReadContext(TComponent& root, const TFormBindings& bindings) : root_(root), bindings_(bindings) {}

  [[noreturn]] void Fail(const TFormValue& value, const std::string& message) const;

  int32_t Int(const TFormValue& v) const;
  float Float(const TFormValue& v) const;  // integers too
  bool Bool(const TFormValue& v) const;
  const std::string& Text(const TFormValue& v) const;
  const std::string& Identifier(const TFormValue& v) const;
  const std::vector<std::string>& Strings(const TFormValue& v) const;
  const std::vector<std::string>& Set(const TFormValue& v) const;
  // An integer, or one of the named colours (clBtnFace, clWhite...).
  TColor Colour(const TFormValue& v) const;
  // One of the given identifiers; their index.
  int32_t Enum(const TFormValue& v, const std::vector<std::string>& names) const;
  // The named event handler.
  TNotifyEvent Handler(const TFormValue& v) const;
  // Loads the named picture into bitmap.
  void Picture(const TFormValue& v, TBitmap& bitmap) const;
  // Calls assign with the named component once all components exist; an
  // unknown name, or one whose class does not fit (assign returns false), is
  // an error.
  void Reference(const TFormValue& v, std::function<bool(TComponent*)> assign);

  // Runs the pending references.
  void ResolveReferences();

 private:
  struct TFixup {
    TFormValue Value;
    std::function<bool(TComponent*)> Assign;
  };
  TComponent& root_;
  const TFormBindings& bindings_;
  std::vector<TFixup> fixups_;
};

// Reads a resource into root, an existing object of the resource's root
// class (rootClass): the outer object's properties apply to root itself;
// every nested object is made by its class's factory with root as owner,
// named, placed in its enclosing object when that is a container, and given
// its properties in order. Loading brackets the whole read; references are
// resolved at the end, then the Loaded hooks run. Throws EFormResourceError.
void ReadForm(const std::string& text, TComponent& root, const std::string& rootClass,
              const TFormRegistry& registry, const TFormBindings& bindings);

}  // namespace tw
