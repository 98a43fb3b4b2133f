// The published properties of the editor controls, as a form resource names
// them.

#include "controls/form_classes.h"

#include "controls/backgrounds.h"
#include "controls/led_button.h"
#include "controls/rubber_knob.h"

namespace tw {
namespace {

using C = TFormReadContext;
using V = TFormValue;

// Turns the component handed over by the reader into the control class a property belongs to. The
// cast is to a reference, so a component of another class raises std::bad_cast and no setter runs
// on it.
template <typename T>
T& As(TComponent& c) {
  return dynamic_cast<T&>(c);
}

// A property that names an image control; `set` stores it.
template <typename T>
void ImageProperty(TFormRegistry& r, const char* cls, const char* name, void (T::*set)(TImage*)) {
  // The setter pointer is captured by value because the registered function is called long after
  // this one has returned.
  r.RegisterProperty(cls, name, [set](TComponent& t, const V& v, C& c) {
    T* target = &As<T>(t);
    // The inner callback keeps a plain pointer to the control and does not use t, v or c, so it
    // does not depend on the parameters of the outer call. The control itself must still exist
    // when it runs.
    c.Reference(v, [target, set](TComponent* ref) {
      // The pointer form of the cast gives null both for a null component and for one that is not
      // a TImage. The setter is then skipped, the property keeps its value and the result is
      // false.
      auto* image = dynamic_cast<TImage*>(ref);
      if (image == nullptr) return false;
      (target->*set)(image);
      return true;
    });
  });
}

// Each property function has the same shape: the read context converts the form value to the type
// the setter takes, and the public setter stores it. Loading a form therefore has the same effects
// as setting the properties from code. The name strings must match the form resource letter for
// letter.
void Knob(TFormRegistry& r) {
  using K = TRubberKnob;
  // The owner goes straight to the constructor, and the stated return type makes the lambda yield
  // the base class pointer.
  r.RegisterClass("TRubberKnob", "TGraphicControl", [](TComponent* owner) -> TComponent* { return new K(owner); });
  // BuildFace draws the knob picture only when both MainImage and DisabledImage are set, whichever
  // of the two the enabled state calls for.
  ImageProperty<K>(r, "TRubberKnob", "MainImage", &K::SetMainImage);
  ImageProperty<K>(r, "TRubberKnob", "DisabledImage", &K::SetDisabledImage);
  ImageProperty<K>(r, "TRubberKnob", "DotImage", &K::SetDotImage);
  // Any of the four shimmer slots may stay empty: SetUpShimmer packs those that are set into a
  // list without gaps.
  ImageProperty<K>(r, "TRubberKnob", "Shimmer1", &K::SetShimmer1);
  ImageProperty<K>(r, "TRubberKnob", "Shimmer2", &K::SetShimmer2);
  ImageProperty<K>(r, "TRubberKnob", "Shimmer3", &K::SetShimmer3);
  ImageProperty<K>(r, "TRubberKnob", "Shimmer4", &K::SetShimmer4);
  // A diameter of 0 or less leaves the knob picture out of the face; labels and ticks are still
  // drawn.
  r.RegisterProperty("TRubberKnob", "Diameter", [](TComponent& t, const V& v, C& c) { As<K>(t).SetDiameter(c.Int(v)); });
  r.RegisterProperty("TRubberKnob", "Ticks", [](TComponent& t, const V& v, C& c) { As<K>(t).SetTicks(c.Int(v)); });
  // The dotted name addresses the string list inside Labels, so the lines are assigned to the
  // knob's existing list and no knob setter is involved.
  r.RegisterProperty("TRubberKnob", "Labels.Strings",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).Labels().Assign(c.Strings(v)); });
  // One character per tick: a space reduces that tick to a single pixel, and ticks beyond the end
  // of the text are drawn in full. With 4 ticks, a text of one space followed by "x" shrinks only
  // the first.
  r.RegisterProperty("TRubberKnob", "ShowTicks",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetShowTicks(c.Text(v)); });
  r.RegisterProperty("TRubberKnob", "Wedge", [](TComponent& t, const V& v, C& c) { As<K>(t).SetWedge(c.Float(v)); });
  r.RegisterProperty("TRubberKnob", "AngleOffset",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetAngleOffset(c.Float(v)); });
  r.RegisterProperty("TRubberKnob", "Quantise", [](TComponent& t, const V& v, C& c) { As<K>(t).SetQuantise(c.Bool(v)); });
  // A share of the wider end label: 0.25 with a label 40 pixels wide moves the first label 10
  // pixels right and the last 10 left, unless they are numbers.
  r.RegisterProperty("TRubberKnob", "BotLabNudge",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetBotLabNudge(c.Float(v)); });
  // PlaceKnobLabel divides by this radius, so 0 gives a value that is not finite and the labels
  // are left out.
  r.RegisterProperty("TRubberKnob", "TextRadius",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetTextRadius(c.Int(v)); });
  r.RegisterProperty("TRubberKnob", "TickRadius",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetTickRadius(c.Int(v)); });
  r.RegisterProperty("TRubberKnob", "DotRadius",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetDotRadius(c.Int(v)); });
  r.RegisterProperty("TRubberKnob", "Min", [](TComponent& t, const V& v, C& c) { As<K>(t).SetMin(c.Float(v)); });
  r.RegisterProperty("TRubberKnob", "Max", [](TComponent& t, const V& v, C& c) { As<K>(t).SetMax(c.Float(v)); });
  r.RegisterProperty("TRubberKnob", "Colour", [](TComponent& t, const V& v, C& c) { As<K>(t).SetColour(c.Colour(v)); });
  r.RegisterProperty("TRubberKnob", "Hilight",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetHilight(c.Colour(v)); });
  r.RegisterProperty("TRubberKnob", "Shadow", [](TComponent& t, const V& v, C& c) { As<K>(t).SetShadow(c.Colour(v)); });
  r.RegisterProperty("TRubberKnob", "DoHilight",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetDoHilight(c.Bool(v)); });
  r.RegisterProperty("TRubberKnob", "DoShadow", [](TComponent& t, const V& v, C& c) { As<K>(t).SetDoShadow(c.Bool(v)); });
  r.RegisterProperty("TRubberKnob", "TransColour",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).SetTransColour(c.Colour(v)); });
  // Events are plain members, so the handler is assigned directly and no setter runs.
  r.RegisterProperty("TRubberKnob", "OnChange", [](TComponent& t, const V& v, C& c) { As<K>(t).OnChange = c.Handler(v); });
  r.RegisterProperty("TRubberKnob", "OnChanging",
                     [](TComponent& t, const V& v, C& c) { As<K>(t).OnChanging = c.Handler(v); });
}

void Button(TFormRegistry& r) {
  using B = TRubberLEDButton;
  r.RegisterClass("TRubberLEDButton", "TGraphicControl",
                  [](TComponent* owner) -> TComponent* { return new B(owner); });
  ImageProperty<B>(r, "TRubberLEDButton", "UpOff", &B::SetUpOff);
  ImageProperty<B>(r, "TRubberLEDButton", "DownOff", &B::SetDownOff);
  ImageProperty<B>(r, "TRubberLEDButton", "UpOn", &B::SetUpOn);
  ImageProperty<B>(r, "TRubberLEDButton", "DownOn", &B::SetDownOn);
  ImageProperty<B>(r, "TRubberLEDButton", "DisabledOff", &B::SetDisabledOff);
  ImageProperty<B>(r, "TRubberLEDButton", "DisabledOn", &B::SetDisabledOn);
  r.RegisterProperty("TRubberLEDButton", "ButtonState", [](TComponent& t, const V& v, C& c) {
    // The result is cast to the enumeration without a check, so these names must stand in the
    // order of its values. A new state has to be added in both places, at the same position.
    As<B>(t).SetButtonState(
        static_cast<TRubberLEDButtonState>(c.Enum(v, {"rlbUpOff", "rlbDownOff", "rlbUpOn", "rlbDownOn"})));
  });
  r.RegisterProperty("TRubberLEDButton", "QuickChange",
                     [](TComponent& t, const V& v, C& c) { As<B>(t).SetQuickChange(c.Bool(v)); });
  r.RegisterProperty("TRubberLEDButton", "OnChange",
                     [](TComponent& t, const V& v, C& c) { As<B>(t).OnChange = c.Handler(v); });
  r.RegisterProperty("TRubberLEDButton", "OnLEDChange",
                     [](TComponent& t, const V& v, C& c) { As<B>(t).OnLEDChange = c.Handler(v); });
}

// The setters used here only mark the cache stale and request a repaint, so the properties may
// arrive in any order, and loading them all costs one rebuild at the next paint.
void Backgrounds(TFormRegistry& r) {
  using M = TBrushedMetal;
  using P = TPaintedPanel;
  r.RegisterClass("TBrushedMetal", "TGraphicControl", [](TComponent* owner) -> TComponent* { return new M(owner); });
  r.RegisterProperty("TBrushedMetal", "Light", [](TComponent& t, const V& v, C& c) { As<M>(t).SetLight(c.Colour(v)); });
  r.RegisterProperty("TBrushedMetal", "MedLight",
                     [](TComponent& t, const V& v, C& c) { As<M>(t).SetMedLight(c.Colour(v)); });
  r.RegisterProperty("TBrushedMetal", "MedDark",
                     [](TComponent& t, const V& v, C& c) { As<M>(t).SetMedDark(c.Colour(v)); });
  r.RegisterProperty("TBrushedMetal", "Dark", [](TComponent& t, const V& v, C& c) { As<M>(t).SetDark(c.Colour(v)); });
  r.RegisterProperty("TBrushedMetal", "Shading", [](TComponent& t, const V& v, C& c) { As<M>(t).SetShading(c.Int(v)); });
  r.RegisterProperty("TBrushedMetal", "Quantise",
                     [](TComponent& t, const V& v, C& c) { As<M>(t).SetQuantise(c.Int(v)); });

  r.RegisterClass("TPaintedPanel", "TGraphicControl", [](TComponent* owner) -> TComponent* { return new P(owner); });
  r.RegisterProperty("TPaintedPanel", "Fill1", [](TComponent& t, const V& v, C& c) { As<P>(t).SetFill1(c.Colour(v)); });
  r.RegisterProperty("TPaintedPanel", "Fill2", [](TComponent& t, const V& v, C& c) { As<P>(t).SetFill2(c.Colour(v)); });
  r.RegisterProperty("TPaintedPanel", "Border1",
                     [](TComponent& t, const V& v, C& c) { As<P>(t).SetBorder1(c.Colour(v)); });
  r.RegisterProperty("TPaintedPanel", "Border2",
                     [](TComponent& t, const V& v, C& c) { As<P>(t).SetBorder2(c.Colour(v)); });
  r.RegisterProperty("TPaintedPanel", "Rounding",
                     [](TComponent& t, const V& v, C& c) { As<P>(t).SetRounding(c.Int(v)); });
  r.RegisterProperty("TPaintedPanel", "Texture", [](TComponent& t, const V& v, C& c) { As<P>(t).SetTexture(c.Int(v)); });
  // Without a parent this has no effect: the gradient then spans the panel itself.
  r.RegisterProperty("TPaintedPanel", "ShadeInParent",
                     [](TComponent& t, const V& v, C& c) { As<P>(t).SetShadeInParent(c.Bool(v)); });
}

}  // namespace

// Has to run before a form naming these controls is read. The three groups register separate class
// names, so their order among themselves does not matter.
void RegisterControlClasses(TFormRegistry& registry) {
  Knob(registry);
  Button(registry);
  Backgrounds(registry);
}

}  // namespace tw
