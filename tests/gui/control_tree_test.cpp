/*
 * Builds small trees of controls in memory and drives them through the form's own entry points, so
 * no real window is needed. Painting goes into the form's picture, which the tests read back pixel
 * by pixel; mouse events go in at form coordinates and come out in a probe's log in the
 * coordinates of that control. The fixture's tree is shared by the tests on layout, input,
 * inheritance and ownership, while the label, paint box and image tests build a form of their own.
 * Changes only mark an area as pending, so a test must paint or update before it reads new pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"

namespace tw {
namespace {

// A control that fills itself with one colour and records what reaches it.
class Probe : public TGraphicControl {
 public:
  Probe(TComponent* owner, TColor colour) : TGraphicControl(owner), colour_(colour) {}
  // Entries read like "down0@5,5": the event, the button's ordinal for presses and releases, and
  // the position relative to this control. The tests compare these strings literally.
  std::vector<std::string> Log;
  int Paints = 0;
  int EnabledChanges = 0;
  int FontChanges = 0;

  void MouseDown(TMouseButton b, TShiftState, int32_t x, int32_t y) override {
    Log.push_back("down" + std::to_string(static_cast<int>(b)) + "@" + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseMove(TShiftState, int32_t x, int32_t y) override {
    Log.push_back("move@" + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseUp(TMouseButton b, TShiftState, int32_t x, int32_t y) override {
    Log.push_back("up" + std::to_string(static_cast<int>(b)) + "@" + std::to_string(x) + "," + std::to_string(y));
  }

 protected:
  void Paint() override {
    ++Paints;
    TCanvas& c = Canvas();
    c.Brush.Color = colour_;
    c.FillRect({-5, -5, Width() + 5, Height() + 5});  // clipped to the control
  }
  void EnabledChanged() override {
    // Count first, then pass the call on, so that the base class still does its own work for the
    // change.
    ++EnabledChanges;
    TGraphicControl::EnabledChanged();
  }
  void FontChanged() override {
    ++FontChanges;
    TGraphicControl::FontChanged();
  }

 private:
  TColor colour_;
};

// The form owns every control made in SetUp and deletes them when the fixture goes, so the raw
// pointers need no cleanup. A test may delete one itself, but must not use its pointer afterwards.
struct Tree : ::testing::Test {
  TForm Form{nullptr};
  TWinControl* Panel = nullptr;
  Probe* Below = nullptr;
  Probe* Above = nullptr;
  Probe* Inner = nullptr;

  void SetUp() override {
    Form.SetBounds(0, 0, 100, 80);
    Form.SetColor(0x111111);
    Below = new Probe(&Form, 0x0000AA);
    Below->SetParent(&Form);
    Below->SetBounds(10, 10, 30, 30);
    // Stacking follows the order of parenting. Both probes cover columns and rows 30 to 39, and
    // there this later one wins.
    Above = new Probe(&Form, 0x00AA00);
    Above->SetParent(&Form);
    Above->SetBounds(30, 30, 30, 30);
    Panel = new TWinControl(&Form);
    Panel->SetParent(&Form);
    Panel->SetBounds(60, 40, 30, 30);
    Panel->SetColor(0x222222);
    Inner = new Probe(&Form, 0xAA0000);
    Inner->SetParent(Panel);
    Inner->SetBounds(5, 5, 40, 10);  // sticks out of the panel on the right
    Form.PaintRect(Form.ClientRect());
  }
  // Reads what was last painted and never triggers painting, so a pending change still shows the
  // old colour.
  TColor At(int32_t x, int32_t y) { return Form.Picture().Pixel(x, y); }
};

TEST_F(Tree, PaintsBackToFrontIntoTheRootPictureClippedByParents) {
  EXPECT_EQ(At(0, 0), 0x111111u);
  EXPECT_EQ(At(15, 15), 0x0000AAu);
  EXPECT_EQ(At(35, 35), 0x00AA00u) << "the later control lies on top";
  EXPECT_EQ(At(61, 41), 0x222222u);
  // The panel starts at 60,40 and the inner probe at 5,5 within it, so its first pixel is 65,45.
  // Unclipped it would reach column 104, but the panel ends at column 89.
  EXPECT_EQ(At(66, 46), 0xAA0000u) << "nested controls are offset by their container";
  EXPECT_EQ(At(91, 46), 0x111111u) << "and clipped to it";
  EXPECT_EQ(At(40, 9), 0x111111u);
}

// A pending area from before a resize must not outlive it: what lies outside
// the new client area can never be painted, so it would stay pending for
// ever and the window would never settle.
TEST_F(Tree, APendingAreaIsClippedToTheClientAfterAResize) {
  Form.InvalidateRect(Form.ClientRect());
  Form.SetBounds(0, 0, 50, 40);
  const TRect client = Form.ClientRect();
  // An area that equals its own intersection with the client lies wholly inside it. Before the
  // resize the pending area was 100 by 80, so it has to shrink to 50 by 40 here.
  EXPECT_EQ(Form.InvalidRect().Intersect(client), Form.InvalidRect());
  Form.PaintRect({0, 0, 20, 20});
  EXPECT_FALSE(Form.InvalidRect().Empty()) << "the rest of the client is still to be painted";
  EXPECT_EQ(Form.InvalidRect().Intersect(client), Form.InvalidRect());
  Form.PaintRect(client);
  EXPECT_TRUE(Form.InvalidRect().Empty());
}

TEST_F(Tree, HiddenControlsAreNotPaintedAndInvalidationWaitsForUpdate) {
  Above->Hide();
  EXPECT_EQ(At(35, 35), 0x00AA00u) << "nothing is painted before Update";
  EXPECT_FALSE(Form.InvalidRect().Empty());
  Form.UpdateInvalid();
  EXPECT_EQ(At(35, 35), 0x0000AAu);
  // This point was covered by the hidden probe alone, so the form's own colour returns, while
  // 35,35 uncovers the probe below.
  EXPECT_EQ(At(45, 45), 0x111111u);
  EXPECT_TRUE(Form.InvalidRect().Empty());

  const int before = Below->Paints;
  Below->Repaint();
  EXPECT_EQ(Below->Paints, before + 1) << "Repaint paints at once";
}

TEST_F(Tree, MouseGoesToTheTopmostEnabledControlWithCoordinatesOfItsOwn) {
  // The right button is used because a left press would capture the mouse and send the later
  // events to the same control, wherever they fell.
  EXPECT_EQ(Form.HandleMouseDown(TMouseButton::mbRight, ssRight, 35, 35), Above);
  Above->SetEnabled(false);
  EXPECT_EQ(Form.HandleMouseUp(TMouseButton::mbRight, 0, 35, 35), Below) << "a disabled control lets it through";
  EXPECT_EQ(Form.HandleMouseMove(0, 66, 46), Inner);
  EXPECT_EQ(Form.HandleMouseMove(0, 61, 41), Panel);
  EXPECT_EQ(Form.HandleMouseMove(0, 1, 1), &Form);
  EXPECT_EQ(Above->Log, (std::vector<std::string>{"down1@5,5"}));
  EXPECT_EQ(Below->Log, (std::vector<std::string>{"up1@25,25"}));
  EXPECT_EQ(Inner->Log, (std::vector<std::string>{"move@1,1"}));
}

TEST_F(Tree, APrimaryPressCapturesTheMouseUntilRelease) {
  Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, 15, 15);
  EXPECT_EQ(Form.CaptureControl(), Below);
  // This point is over the bare form, yet the captured probe gets it as 95-10 and 5-10, that is
  // 85,-5. Handlers must therefore accept negative positions and ones beyond their size.
  Form.HandleMouseMove(ssLeft, 95, 5);
  Form.HandleMouseUp(TMouseButton::mbLeft, 0, 95, 5);
  EXPECT_EQ(Form.CaptureControl(), nullptr);
  // With the capture gone this move no longer reaches the probe, so its log ends at the release.
  Form.HandleMouseMove(0, 95, 5);
  EXPECT_EQ(Below->Log, (std::vector<std::string>{"down0@5,5", "move@85,-5", "up0@85,-5"}));
}

TEST_F(Tree, DeletingTheCapturedControlReleasesTheCapture) {
  Form.HandleMouseDown(TMouseButton::mbLeft, ssLeft, 15, 15);
  // Deletion has to take the control out of its owner, its parent and the capture. Otherwise the
  // release below would be sent to a dead object.
  delete Below;
  EXPECT_EQ(Form.CaptureControl(), nullptr);
  EXPECT_EQ(Form.HandleMouseUp(TMouseButton::mbLeft, 0, 15, 15), &Form);
}

TEST_F(Tree, EnabledAndFontChangesNotifyAndParentFontFollowsTheParent) {
  Above->SetEnabled(false);
  Above->SetEnabled(false);
  Above->SetEnabled(true);
  // The repeated disabling changes nothing and is not reported, so three calls give two
  // notifications.
  EXPECT_EQ(Above->EnabledChanges, 2);

  EXPECT_TRUE(Inner->ParentFont());
  Panel->Font().SetName("Arial");
  EXPECT_EQ(Inner->Font().Name(), "Arial");
  EXPECT_TRUE(Inner->ParentFont());
  EXPECT_EQ(Inner->FontChanges, 1);

  Inner->Font().SetHeight(-20);  // a font of its own
  EXPECT_FALSE(Inner->ParentFont());
  Panel->Font().SetName("MS Sans Serif");
  EXPECT_EQ(Inner->Font().Name(), "Arial");
  // Following the parent again takes over its whole font, so the height of -20 set above is lost
  // along with the name.
  Inner->SetParentFont(true);
  EXPECT_EQ(Inner->Font().Name(), "MS Sans Serif");
  EXPECT_EQ(Inner->Font().Height(), -11);
}

TEST_F(Tree, ParentColorFollowsTheParentUntilAColourIsSet) {
  auto* probe = new Probe(&Form, 1);
  probe->SetParent(Panel);
  EXPECT_EQ(probe->Color(), 0x222222u);
  Panel->SetColor(0x333333);
  EXPECT_EQ(probe->Color(), 0x333333u);
  probe->SetColor(0x444444);
  EXPECT_FALSE(probe->ParentColor());
  Panel->SetColor(0x555555);
  EXPECT_EQ(probe->Color(), 0x444444u);
}

TEST_F(Tree, FreeNotificationTellsWhicheverStays) {
  struct Watcher : TComponent {
    using TComponent::TComponent;
    TComponent* Gone = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      if (op == TOperation::opRemove) Gone = c;
    }
  };
  Watcher a(nullptr), b(nullptr);
  auto* target = new Probe(nullptr, 1);
  a.FreeNotification(target);
  b.FreeNotification(target);
  b.RemoveFreeNotification(target);
  // The address is kept as a number because a pointer's value may no longer be used once its
  // object is deleted. For the same reason Gone is only compared, never followed.
  const auto targetAddress = reinterpret_cast<uintptr_t>(target);
  delete target;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Gone), targetAddress);
  EXPECT_EQ(b.Gone, nullptr);
  const void* shortLivedAddress = nullptr;
  {
    Watcher shortLived(nullptr);
    shortLivedAddress = &shortLived;
    a.FreeNotification(&shortLived);
  }
  EXPECT_EQ(static_cast<const void*>(a.Gone), shortLivedAddress) << "it works both ways";
}

TEST_F(Tree, OwnersDeleteWhatTheyOwnAndParentsOnlyDetach) {
  {
    // The box has no owner and lives on the stack, while its child belongs to the form. The box's
    // end must clear the child's parent without deleting the child.
    TWinControl box(nullptr);
    box.SetBounds(0, 0, 10, 10);
    auto* child = new Probe(&Form, 1);
    child->SetParent(&box);
    EXPECT_EQ(box.ControlCount(), 1);
  }  // box goes; the child (owned by the form) stays
  EXPECT_EQ(Form.ComponentCount(), 5);
  // Components are listed in order of creation: the fixture's four take indexes 0 to 3, so the new
  // child is at 4.
  auto* child = dynamic_cast<Probe*>(Form.Components(4));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Parent(), nullptr);
  delete child;
  EXPECT_EQ(Form.ComponentCount(), 4);
}

TEST(Label, AutoSizesToItsTextAndKeepsTheRightEdgeWhenRightJustified) {
  TForm form(nullptr);
  auto* l = new TLabel(&form);
  l->SetParent(&form);
  l->SetBounds(50, 10, 10, 10);
  l->SetAlignment(TAlignment::taRightJustify);
  l->SetCaption("Unshifted");
  TCanvas measure;
  const int32_t w = measure.TextWidth("Unshifted");
  EXPECT_EQ(l->Width(), w);
  EXPECT_EQ(l->Height(), measure.TextHeight("Unshifted"));
  // The right edge was at 50+10 before the caption was set, so the label has to grow to the left.
  EXPECT_EQ(l->Left() + l->Width(), 60);
  l->Font().SetBold(true);
  EXPECT_GT(l->Width(), w);
}

TEST(Label, TransparentLabelDrawsOnlyItsTextOverThePicture) {
  TForm form(nullptr);
  form.SetColor(0x445566);
  auto* l = new TLabel(&form);
  l->SetParent(&form);
  l->SetTransparent(true);
  l->Font().SetColor(0xFFFFFF);
  l->SetCaption("V4.2");
  form.PaintRect(form.ClientRect());
  // Every pixel must be either pure text colour or pure form colour. A background fill or blended
  // glyph edges would be counted in other.
  int text = 0, other = 0;
  for (int32_t y = 0; y < l->Height(); ++y)
    for (int32_t x = 0; x < l->Width(); ++x) {
      const TColor p = form.Picture().Pixel(x, y);
      if (p == 0xFFFFFF) ++text;
      else if (p != 0x445566) ++other;
    }
  EXPECT_GT(text, 10);
  EXPECT_EQ(other, 0);
}

TEST(PaintBox, PaintRaisesOnPaintWithACanvasOnTheBox) {
  TForm form(nullptr);
  auto* pb = new TPaintBox(&form);
  pb->SetParent(&form);
  pb->SetBounds(20, 20, 10, 10);
  pb->OnPaint = [pb](TObject* sender) {
    EXPECT_EQ(sender, pb);
    pb->Canvas().SetPixel(0, 0, 0x0000FF);
  };
  form.PaintRect(form.ClientRect());
  // This pixel also proves that the handler ran, since the check inside it would pass unnoticed if
  // it were never called.
  EXPECT_EQ(form.Picture().Pixel(20, 20), 0x0000FFu);
}

TEST(Image, StretchedImageFillsTheControl) {
  TForm form(nullptr);
  auto* img = new TImage(&form);
  img->SetParent(&form);
  img->SetBounds(10, 10, 20, 4);
  img->SetStretch(true);
  img->SetPicture(TBitmap(2, 1, 0x00FF00));
  form.PaintRect(form.ClientRect());
  EXPECT_EQ(form.Picture().Pixel(10, 10), 0x00FF00u);
  // The control covers columns 10 to 29 and rows 10 to 13, so this is its last pixel and the next
  // check is the first one outside.
  EXPECT_EQ(form.Picture().Pixel(29, 13), 0x00FF00u);
  EXPECT_EQ(form.Picture().Pixel(30, 13), clBtnFace);
}

}  // namespace
}  // namespace tw
