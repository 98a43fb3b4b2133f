/*
 * Implements a component ownership tree and, on top of it, a tree of controls that draw into one
 * off-screen picture held by the root container. A changed control marks its visible rectangle
 * invalid in the root; UpdateInvalid later hands the pending area to PaintRect, which paints the
 * tree back to front and records the result as damage. Mouse events enter at the root, which picks
 * a target and passes the event on in the target's own coordinates. Ownership and parenthood are
 * separate links: owners delete their components, while parents only list their children, so both
 * links are undone during destruction.
 */
#include "platform/gui/controls.h"

#include <algorithm>

namespace tw {

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

// Each link is taken out of the lists before the call or delete that follows, so the loops end
// even when the other side changes these lists in response. Notified components receive a pointer
// to an object whose derived parts are already destroyed, so they may compare it but not use it as
// a control.
TComponent::~TComponent() {
  state_ |= csDestroying;
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, TOperation::opRemove);
  }
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // With the owner cleared, the destructor of the component does not search this list for an
    // entry that is already gone.
    last->owner_ = nullptr;
    delete last;
  }
  if (owner_) {
    auto& list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

TComponent* TComponent::Components(int32_t index) const noexcept {
  if (index < 0 || index >= ComponentCount()) return nullptr;
  return components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(const std::string& name) const noexcept {
  for (TComponent* c : components_)
    if (c->name_ == name) return c;
  return nullptr;
}

// Both lists are checked separately, so repeated requests from either side leave one entry in
// each. The destructor relies on this symmetry to find and remove the back link.
void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
    freeNotifies_.push_back(other);
  auto& theirs = other->freeNotifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
  auto& theirs = other->freeNotifies_;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::BeginLoading() {
  state_ |= csLoading;
  for (TComponent* c : components_) c->BeginLoading();
}

// Owned components finish first, so an owner's Loaded hook finds them loaded. The flag does not
// count nesting: one call ends loading however many BeginLoading calls came before, and a further
// call does not run Loaded again.
void TComponent::EndLoading() {
  for (TComponent* c : components_) c->EndLoading();
  if (!Loading()) return;
  state_ &= ~csLoading;
  Loaded();
}

// ------------------------------------------------------------------ TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // Changes made directly through Font() reach the control by this callback. It captures this, so
  // the destructor clears it.
  font_.OnChange = [this](TObject*) { FontAttributeChanged(); };
}

TControl::~TControl() {
  MarkDestroying();
  font_.OnChange = nullptr;
  if (parent_) {
    TWinControl* root = Root();
    // Invalidate does nothing once the control is marked as destroying, so the area it leaves
    // behind is reported to the root directly. This has to come before RemoveControl, while the
    // chain of parents is still in use.
    if (root) {
      root->ForgetControl(this);
      if (!root->Destroying() && Showing()) root->InvalidateRect(VisibleRectInRoot());
    }
    parent_->RemoveControl(this);
  }
}

// The old area is invalidated and the old root's capture and hover are dropped while parent_ still
// leads there. The new parent_ is set before InsertControl, because that may align the control at
// once, and the resulting SetBounds needs the new parent to find the root. A null parent just
// detaches the control.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_ || parent == this) return;
  if (parent_) {
    Invalidate();
    if (TWinControl* root = Root()) root->ForgetControl(this);
    parent_->RemoveControl(this);
  }
  parent_ = parent;
  if (parent_) {
    parent_->InsertControl(this);
    if (parentFont_) ParentFontChanged();
    if (parentColor_) ParentColorChanged();
    Invalidate();
  }
}

namespace {
// Positions and sizes stay within +-2^29, so that a position plus a size
// never overflows; nothing that large is ever on a screen.
constexpr int32_t kLimit = int32_t{1} << 29;
// The lower bound is -kLimit for positions and 0 for sizes, so a width of -5 is stored as 0. The
// largest sum of a position and a size is 2^30, which fits in int32_t. The 64-bit argument lets
// OriginInRoot pass sums that have not been limited yet.
int32_t Limit(int64_t v, int64_t lo) noexcept {
  return static_cast<int32_t>(v < lo ? lo : (v > kLimit ? kLimit : v));
}
}  // namespace

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  left = Limit(left, -kLimit);
  top = Limit(top, -kLimit);
  width = Limit(width, 0);
  height = Limit(height, 0);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool resized = width != width_ || height != height_;
  // Invalidated once with the old bounds and once with the new ones, so that a move repaints both
  // the uncovered area and the one now covered.
  Invalidate();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
  if (resized) Resized();
}

// Invalidate ignores a control that is not showing, so the first call takes effect when hiding and
// the second when showing.
void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  Invalidate();
  visible_ = visible;
  Invalidate();
}

bool TControl::Showing() const noexcept {
  if (!visible_) return false;
  if (parent_) return parent_->Showing();
  // The top of the chain has to be a container, since only that has a picture. A graphic control
  // without parent therefore never counts as showing.
  return dynamic_cast<const TWinControl*>(this) != nullptr;
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  EnabledChanged();
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  if (parent_) parent_->AlignControls();
}

void TControl::SetColor(TColor c) {
  c &= 0xFFFFFF;
  // Comes before the comparison, so assigning the colour the control already has still stops it
  // from following its parent. followingParent_ marks the assignments that come from the parent
  // itself.
  if (!followingParent_) parentColor_ = false;
  if (c == color_) return;
  color_ = c;
  Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->ColorChanged();
}

void TControl::SetParentColor(bool parentColor) {
  if (parentColor == parentColor_) return;
  parentColor_ = parentColor;
  if (parentColor_ && parent_) ParentColorChanged();
}

// Reaches nested containers through SetColor, whose call to ColorChanged updates the children that
// follow this control. When the colour is already the same, the walk stops here.
void TControl::ParentColorChanged() {
  if (!parentColor_ || !parent_) return;
  followingParent_ = true;
  SetColor(parent_->Color());
  followingParent_ = false;
}

void TControl::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  TextChanged();
}

void TControl::SetParentFont(bool parentFont) {
  if (parentFont == parentFont_) return;
  parentFont_ = parentFont;
  if (parentFont_ && parent_) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!parentFont_ || !parent_) return;
  // Assign reports a change through OnChange, which ends in FontAttributeChanged. Without this
  // flag, taking over the parent's font would switch parentFont_ off.
  followingParent_ = true;
  font_.Assign(parent_->Font());
  followingParent_ = false;
}

void TControl::FontAttributeChanged() {
  if (!followingParent_) parentFont_ = false;
  FontChanged();
}

TWinControl* TControl::Root() noexcept {
  TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TWinControl*>(c);
}

// The loop stops before adding the root's own position, because root coordinates start at its
// corner. A control at (5, 6) in a panel at (10, 20) gives (15, 26), wherever the form itself is
// placed.
TPoint TControl::OriginInRoot() const noexcept {
  int64_t x = 0, y = 0;
  for (const TControl* c = this; c->parent_; c = c->parent_) {
    x += c->left_;
    y += c->top_;
  }
  return {Limit(x, -kLimit), Limit(y, -kLimit)};
}

// Clips to the parents only; siblings lying on top are not taken into account. A control 20 wide
// at x = 90 in a root 100 wide yields x from 90 to 100.
TRect TControl::VisibleRectInRoot() const noexcept {
  const TPoint o = OriginInRoot();
  TRect r{o.X, o.Y, o.X + width_, o.Y + height_};
  for (const TControl* c = parent_; c; c = c->parent_) {
    const TPoint po = c->OriginInRoot();
    r = r.Intersect({po.X, po.Y, po.X + c->width_, po.Y + c->height_});
  }
  return r;
}

void TControl::Invalidate() {
  if (Destroying() || !Showing()) return;
  if (TWinControl* root = Root()) root->InvalidateRect(VisibleRectInRoot());
}

void TControl::Repaint() {
  if (Destroying() || !Showing()) return;
  if (TWinControl* root = Root()) root->PaintRect(VisibleRectInRoot());
}

void TControl::Update() {
  if (TWinControl* root = Root()) root->UpdateInvalid();
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

// ----------------------------------------------------------- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), canvas_(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

// Binds anew at each call, so position, clip and picture are current; a canvas kept from earlier
// may be out of date. While hidden, the canvas is bound to no picture. Drawing outside Paint does
// not pass through PaintRect, so its area is added to the damage here.
TCanvas& TGraphicControl::Canvas() {
  TWinControl* root = Showing() ? Root() : nullptr;
  if (!root) {
    canvas_->Bind(nullptr, {}, {});
    return *canvas_;
  }
  const TRect clip = painting_ ? paintClip_ : VisibleRectInRoot();
  if (!painting_) root->AddDamage(clip);
  canvas_->Bind(&root->Picture(), OriginInRoot(), clip);
  return *canvas_;
}

void TGraphicControl::PaintTree(const TRect& clip) {
  if (!Visible()) return;
  const TRect region = clip.Intersect(VisibleRectInRoot());
  if (region.Empty()) return;
  painting_ = true;
  paintClip_ = region;
  Paint();
  painting_ = false;
}

// --------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Runs before the TComponent destructor deletes owned components. Children among them then have no
// parent left and do not call back into this half-destroyed container.
TWinControl::~TWinControl() {
  MarkDestroying();
  while (!controls_.empty()) {
    TControl* child = controls_.back();
    controls_.pop_back();
    child->parent_ = nullptr;
  }
}

TControl* TWinControl::Controls(int32_t index) const noexcept {
  if (index < 0 || index >= ControlCount()) return nullptr;
  return controls_[static_cast<size_t>(index)];
}

// The order of controls_ is the stacking order: the last entry is painted last and hit first, so a
// new child starts on top. Setting the child's parent_ is left to SetParent.
void TWinControl::InsertControl(TControl* child) {
  controls_.push_back(child);
  if (child->Align() != TAlign::alNone) AlignControls();
}

void TWinControl::RemoveControl(TControl* child) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), child), controls_.end());
}

void TWinControl::BringToFront(TControl* child) {
  auto it = std::find(controls_.begin(), controls_.end(), child);
  if (it == controls_.end()) return;
  controls_.erase(it);
  controls_.push_back(child);
  child->Invalidate();
}

void TWinControl::SendToBack(TControl* child) {
  auto it = std::find(controls_.begin(), controls_.end(), child);
  if (it == controls_.end()) return;
  controls_.erase(it);
  controls_.insert(controls_.begin(), child);
  child->Invalidate();
}

// Walks from the top of the stack down, so the first match wins. Coordinates are shifted for
// nested containers: (15, 26) is searched as (5, 6) in a panel at (10, 20). A disabled or hidden
// container is skipped together with its children.
TControl* TWinControl::ControlAtPos(int32_t x, int32_t y) const noexcept {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->Visible() || !c->Enabled() || !c->BoundsRect().Contains(x, y)) continue;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      TControl* inner = w->ControlAtPos(x - w->Left(), y - w->Top());
      return inner ? inner : w;
    }
    return c;
  }
  return nullptr;
}

// Only alClient moves a child; the other alignments leave its bounds as they are. For a nested
// container, SetBounds repeats this one level down.
void TWinControl::AlignControls() {
  for (TControl* c : controls_)
    if (c->Align() == TAlign::alClient) c->SetBounds(0, 0, Width(), Height());
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  TControl::SetBounds(left, top, width, height);
  // The base call has already stored the new size, so ClientRect gives the new area here.
  invalid_ = invalid_.Intersect(ClientRect());
  AlignControls();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : controls_)
    if (c->ParentFont()) c->ParentFontChanged();
}

void TWinControl::ColorChanged() {
  for (TControl* c : controls_)
    if (c->ParentColor()) c->ParentColorChanged();
}

// Adjusts the picture to the current size on each call: 320 by 240 at scale 2 gives 640 by 480
// pixels.
TBitmap& TWinControl::Picture() {
  picture_.SetScale(paintScale_);
  picture_.SetSize(Width() * paintScale_, Height() * paintScale_);
  return picture_;
}

void TWinControl::SetPaintScale(int32_t scale) {
  scale = scale < 1 ? 1 : (scale > 8 ? 8 : scale);
  if (scale == paintScale_) return;
  paintScale_ = scale;
  // A resize of the picture keeps old pixels in the overlap: nothing of the
  // old scale may stay.
  picture_.SetSize(0, 0);
  InvalidateRect(ClientRect());
}

void TWinControl::InvalidateRect(const TRect& r) {
  invalid_ = invalid_.Union(r.Intersect(ClientRect()));
}

void TWinControl::PaintRect(const TRect& r) {
  const TRect area = r.Intersect(ClientRect());
  if (area.Empty() || Destroying()) return;
  Picture();
  // Areas invalidated while painting (a knob moving its dot) that this pass
  // does not cover stay invalid for the next update.
  const TRect before = invalid_;
  invalid_ = {};
  PaintTree(area);
  const TRect during = invalid_;
  invalid_ = {};
  // What stays pending is kept to the client area: after a resize, a
  // rectangle from the old size must not survive outside the new one.
  if (before.Intersect(area) != before) invalid_ = before.Intersect(ClientRect());
  // A rectangle that was painted only in part stays pending as a whole, because a single TRect
  // cannot describe what remains. With x from 0 to 50 pending and 0 to 30 painted, 0 to 50 is
  // kept.
  if (during.Intersect(area) != during) invalid_ = invalid_.Union(during.Intersect(ClientRect()));
  damage_ = damage_.Union(area);
}

void TWinControl::UpdateInvalid() {
  if (invalid_.Empty()) return;
  const TRect r = invalid_;
  // Emptied before painting, so what is pending afterwards was invalidated by the painting itself.
  invalid_ = {};
  PaintRect(r);
}

TRect TWinControl::TakeDamage() noexcept {
  const TRect d = damage_;
  damage_ = {};
  return d;
}

void TWinControl::PaintTree(const TRect& clip) {
  if (!Visible()) return;
  TWinControl* root = Root();
  if (!root) return;
  const TRect region = clip.Intersect(VisibleRectInRoot());
  if (region.Empty()) return;
  TCanvas canvas;
  // The origin is (0, 0) because region is already in root coordinates. The background goes first,
  // and the children then paint over it.
  canvas.Bind(&root->Picture(), {0, 0}, region);
  canvas.Brush.Color = Color();
  canvas.FillRect(region);
  // Children may be re-stacked by their own painting (a knob moves its dot),
  // so iterate over a copy.
  const std::vector<TControl*> children = controls_;
  for (TControl* c : children)
    if (c->Visible()) c->PaintTree(region);
}

// Descends into containers, so moving a panel away also drops a capture or hover held deep inside
// it. HoverChanged is not raised here.
void TWinControl::ForgetControl(const TControl* control) noexcept {
  if (capture_ == control) capture_ = nullptr;
  if (hover_ == control) hover_ = nullptr;
  if (auto* w = dynamic_cast<const TWinControl*>(control))
    for (TControl* c : w->controls_) ForgetControl(c);
}

// A captured control wins even when the pointer is outside it, which keeps a drag going. The root
// takes the event itself when no child is hit, unless it is disabled.
TControl* TWinControl::Target(int32_t x, int32_t y) {
  if (capture_) return capture_;
  if (TControl* c = ControlAtPos(x, y)) return c;
  return Enabled() ? this : nullptr;
}

void TWinControl::SetHover(TControl* control) {
  if (control == hover_) return;
  hover_ = control;
  HoverChanged(control);
}

TControl* TWinControl::HandleMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TControl* t = Target(x, y);
  SetHover(t);
  if (!t) return nullptr;
  if (button == TMouseButton::mbLeft) capture_ = t;
  const TPoint o = t->OriginInRoot();
  t->MouseDown(button, shift, x - o.X, y - o.Y);
  return t;
}

TControl* TWinControl::HandleMouseMove(TShiftState shift, int32_t x, int32_t y) {
  TControl* t = Target(x, y);
  SetHover(t);
  if (!t) return nullptr;
  // During a drag the result may lie outside the control: with its origin at (40, 10) and the
  // pointer at (30, 15) it receives (-10, 5).
  const TPoint o = t->OriginInRoot();
  t->MouseMove(shift, x - o.X, y - o.Y);
  return t;
}

TControl* TWinControl::HandleMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TControl* t = Target(x, y);
  // Cleared after Target has chosen the control that got the press, so that control also gets the
  // release, and before its handler runs, so the handler already sees no capture. Releasing
  // another button leaves a drag alone.
  if (button == TMouseButton::mbLeft) capture_ = nullptr;
  if (!t) return nullptr;
  const TPoint o = t->OriginInRoot();
  t->MouseUp(button, shift, x - o.X, y - o.Y);
  // Released outside the control it dragged: the pointer is elsewhere now.
  if (!capture_ && !ClientRect().Contains(x, y)) SetHover(nullptr);
  else if (!capture_) SetHover(Target(x, y));
  return t;
}

TControl* TWinControl::HandleMouseWheel(TShiftState shift, int32_t notches, int32_t x, int32_t y) {
  TControl* t = Target(x, y);
  SetHover(t);
  if (!t) return nullptr;
  const TPoint o = t->OriginInRoot();
  // An unused wheel event is not offered to the parent; the caller just gets null.
  return t->MouseWheel(shift, notches, x - o.X, y - o.Y) ? t : nullptr;
}

void TWinControl::HandleMouseLeave() {
  // A drag goes on outside through the capture.
  if (!capture_) SetHover(nullptr);
}

// --------------------------------------------------------------------- TForm

TForm::TForm(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 320, 240); }

TForm::~TForm() { DoDestroy(); }

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

// The flag is set before the event is raised, so OnDestroy runs at most once, even when a derived
// destructor calls this first and ~TForm calls it again.
void TForm::DoDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) OnDestroy(this);
}

}  // namespace tw
