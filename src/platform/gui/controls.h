#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/font.h"
#include "platform/gui/types.h"

namespace tw {

class TWinControl;

using TComponentState = uint32_t;
constexpr TComponentState csLoading = 1;
constexpr TComponentState csDestroying = 2;

enum class TOperation : uint8_t { opInsert, opRemove };

// Something that can own other components. An owner deletes what it owns
// when it is deleted (last created first); a component deleted earlier leaves
// its owner's list. A component without owner belongs to whoever made it.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const noexcept { return owner_; }
  const std::string& Name() const noexcept { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(components_.size()); }
  TComponent* Components(int32_t index) const noexcept;
  // A directly owned component by name (exact match), or null.
  TComponent* FindComponent(const std::string& name) const noexcept;

  TComponentState ComponentState() const noexcept { return state_; }
  bool Loading() const noexcept { return (state_ & csLoading) != 0; }
  bool Destroying() const noexcept { return (state_ & csDestroying) != 0; }

  // Asks to be told (through Notification with opRemove) when `other` goes
  // away; the request works both ways, so whichever goes first tells the
  // other. Components that refer to components they do not own use this to
  // forget them.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  // A form-resource reader brackets the property assignments of a component
  // with these; EndLoading runs the Loaded hook. Both also apply to every
  // owned component.
  void BeginLoading();
  void EndLoading();

 protected:
  // Runs when loading ends.
  virtual void Loaded() {}
  // Another component that asked for or granted a free notification is going.
  virtual void Notification(TComponent* /*component*/, TOperation /*operation*/) {}
  // Derived destructors call this first, so that nothing reacts to the
  // changes the destruction makes.
  void MarkDestroying() noexcept { state_ |= csDestroying; }

 private:
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentState state_ = 0;
};

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int32_t x, int32_t y)>;

// A control: a rectangle within its parent, with visibility, enabled state,
// colour, caption and font. Its pixels live in the picture of the root
// container (the form), which paints the tree back to front.
//
// The enabled-changed, font-changed, parent-font-changed and caption-changed
// notifications are virtual hooks. Setting the font (or any attribute of it)
// turns ParentFont off, as the platform does; with ParentFont on, the control
// follows its parent's font.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const noexcept { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int32_t Left() const noexcept { return left_; }
  int32_t Top() const noexcept { return top_; }
  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TRect BoundsRect() const noexcept { return {left_, top_, left_ + width_, top_ + height_}; }
  TRect ClientRect() const noexcept { return {0, 0, width_, height_}; }

  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so is every parent up to the root.
  bool Showing() const noexcept;

  bool Enabled() const noexcept { return enabled_; }
  virtual void SetEnabled(bool enabled);

  TAlign Align() const noexcept { return align_; }
  void SetAlign(TAlign align);

  TColor Color() const noexcept { return color_; }
  // Setting a colour turns ParentColor off; with ParentColor on the control
  // takes its parent's colour.
  void SetColor(TColor c);
  bool ParentColor() const noexcept { return parentColor_; }
  void SetParentColor(bool parentColor);
  const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(const std::string& caption);

  TFont& Font() noexcept { return font_; }
  const TFont& Font() const noexcept { return font_; }
  void SetFont(const TFont& font) { font_.Assign(font); }
  bool ParentFont() const noexcept { return parentFont_; }
  void SetParentFont(bool parentFont);

  // The root container (a container without parent), or null.
  TWinControl* Root() noexcept;
  // Top-left corner in root coordinates.
  TPoint OriginInRoot() const noexcept;
  // The part of the control that its parents leave visible, in root
  // coordinates.
  TRect VisibleRectInRoot() const noexcept;

  // Asks for a repaint of the control's area at the next Update.
  void Invalidate();
  // Repaints the control's area at once (with what lies below and above it).
  virtual void Repaint();
  // Paints whatever has been invalidated in the root.
  void Update();

  // Mouse input, in control coordinates; the root routes it here.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  // The wheel turned by `notches` (positive away from the user) with the
  // pointer at (x, y). Returns whether the control used it.
  virtual bool MouseWheel(TShiftState /*shift*/, int32_t /*notches*/, int32_t /*x*/, int32_t /*y*/) { return false; }
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  // Paints the part of the control that lies in clip (root coordinates).
  virtual void PaintTree(const TRect& clip) = 0;

 protected:
  virtual void EnabledChanged() { Invalidate(); }
  virtual void FontChanged() { Invalidate(); }
  virtual void TextChanged() { Invalidate(); }
  virtual void ParentFontChanged();
  virtual void ParentColorChanged();
  virtual void Resized() {}

 private:
  friend class TWinControl;
  void FontAttributeChanged();

  TWinControl* parent_ = nullptr;
  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  bool parentFont_ = true;
  bool parentColor_ = true;
  bool followingParent_ = false;
  TAlign align_ = TAlign::alNone;
  TColor color_ = clBtnFace;
  std::string caption_;
  TFont font_;
};

// A windowless control: it paints into its parent's picture through Canvas.
// Canvas is valid at any time while the control is showing; during Paint it
// is clipped to the area being repainted, otherwise to the control.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;

  TCanvas& Canvas();
  void PaintTree(const TRect& clip) override;

 protected:
  virtual void Paint() {}

 private:
  std::unique_ptr<TCanvas> canvas_;
  bool painting_ = false;
  TRect paintClip_;
};

// A control that contains others. A container without parent is a root: it
// owns the off-screen picture that the whole tree paints into, collects
// invalidated areas, and routes mouse input to the control under the pointer
// (disabled and hidden controls let it through to what lies below), capturing
// the mouse for the control that got a primary-button press until that
// button is released.
//
// Children are not owned by their parent: a container that goes away only
// detaches them.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  int32_t ControlCount() const noexcept { return static_cast<int32_t>(controls_.size()); }
  TControl* Controls(int32_t index) const noexcept;
  void BringToFront(TControl* child);
  void SendToBack(TControl* child);

  // The topmost visible, enabled control at (x, y) (this container's
  // coordinates), searching into nested containers; null if none.
  TControl* ControlAtPos(int32_t x, int32_t y) const noexcept;

  // Root services.
  // The picture that the tree paints into: the root's size times its paint
  // scale, drawn at that scale (TBitmap::Scale). Control coordinates, mouse
  // input, invalid areas and damage stay in logical pixels.
  TBitmap& Picture();
  int32_t PaintScale() const noexcept { return paintScale_; }
  // Changes the scale (1 or more) and invalidates the whole root.
  void SetPaintScale(int32_t scale);
  void InvalidateRect(const TRect& r);
  void PaintRect(const TRect& r);
  void UpdateInvalid();
  TRect InvalidRect() const noexcept { return invalid_; }
  // The area of the picture changed since the last call (for a native window
  // that shows the picture).
  TRect TakeDamage() noexcept;
  void AddDamage(const TRect& r) noexcept { damage_ = damage_.Union(r); }

  // Mouse input of the root, in root coordinates. Returns the control that
  // took the event (or null).
  TControl* HandleMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  TControl* HandleMouseMove(TShiftState shift, int32_t x, int32_t y);
  TControl* HandleMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  // The wheel goes to the control that has the mouse, else to the one under
  // the pointer.
  TControl* HandleMouseWheel(TShiftState shift, int32_t notches, int32_t x, int32_t y);
  // The pointer left the root.
  void HandleMouseLeave();
  TControl* CaptureControl() const noexcept { return capture_; }
  // The control that gets the pointer's input now (the captured one during a
  // drag), or null once the pointer has left.
  TControl* HoverControl() const noexcept { return hover_; }

  void PaintTree(const TRect& clip) override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

 protected:
  void FontChanged() override;
  void AlignControls();
  void ColorChanged();

 private:
  friend class TControl;
  void InsertControl(TControl* child);
  void RemoveControl(TControl* child);
  void ForgetControl(const TControl* control) noexcept;
  TControl* Target(int32_t x, int32_t y);
  void SetHover(TControl* control);

 protected:
  // The root's hover control changed (to null when the pointer left).
  virtual void HoverChanged(TControl* /*control*/) {}

 private:
  std::vector<TControl*> controls_;
  TBitmap picture_;
  int32_t paintScale_ = 1;
  TRect invalid_;
  TRect damage_;
  TControl* capture_ = nullptr;
  TControl* hover_ = nullptr;
};

// A top-level window's contents: a root container with caption, client size
// and creation and destruction events. Forms built from a resource raise
// OnCreate through DoCreate once loading is done; a derived form calls
// DoDestroy at the start of its destructor.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  int32_t ClientWidth() const noexcept { return Width(); }
  int32_t ClientHeight() const noexcept { return Height(); }
  void SetClientSize(int32_t w, int32_t h) { SetBounds(Left(), Top(), w, h); }
  // The resolution the form was designed at, and whether it scales to the
  // screen's (this layer never scales; the flag is stored).
  int32_t PixelsPerInch() const noexcept { return pixelsPerInch_; }
  void SetPixelsPerInch(int32_t ppi) noexcept { pixelsPerInch_ = ppi; }
  bool Scaled() const noexcept { return scaled_; }
  void SetScaled(bool s) noexcept { scaled_ = s; }

  void DoCreate();
  void DoDestroy();
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

 private:
  int32_t pixelsPerInch_ = 96;
  bool scaled_ = false;
  bool destroyed_ = false;
};

}  // namespace tw
