// The text form resource reader: a tokenizer, a recursive reader of nested
// objects, and the property setters of the GUI layer's own classes.

#include "platform/gui/form_reader.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/gui/stdctrls.h"

namespace tw {

// Turns form resource text into property calls on live components. The tokenizer keeps one token
// of lookahead; the reader descends through nested objects, packs each right-hand side into a
// TFormValue, finds a setter by class and property name in the registry, and calls it at once with
// the shared read context. The context converts values and queues component references, which run
// after the last object is read and before loading ends. The registry must therefore be filled
// before ReadForm is called. Syntax errors, unknown names and values of the wrong kind end the
// read with an EFormResourceError that carries the line.
EFormResourceError::EFormResourceError(int32_t line, const std::string& message)
    : std::runtime_error("form resource, line " + std::to_string(line) + ": " + message), line_(line) {}

namespace {

// ---- tokens -------------------------------------------------------------

enum class TToken : uint8_t { End, Identifier, Integer, Float, String, Symbol, Binary };

// One token. Only the fields that belong to Kind are filled; the others keep their defaults, so a
// default-constructed lexeme doubles as the end marker.
struct TLexeme {
  TToken Kind = TToken::End;
  std::string Text;  // identifier, symbol, decoded string, or binary hex digits
  int64_t Integer = 0;
  double Float = 0.0;
  // The line on which the token starts. A string continued with + over three lines still reports
  // its first line.
  int32_t Line = 1;
};

// Splits the text into tokens and holds one token ready in current_. A lexical error is therefore
// thrown while the token before it is being taken, not when the bad one is asked for.
class TTokenizer {
 public:
  // Keeps a reference to the text, which must outlive the tokenizer. The first token is read here,
  // so the constructor itself can throw.
  explicit TTokenizer(const std::string& text) : s_(text) { Advance(); }

  // The reference shows whatever token is current, so its contents change with the next Take. Copy
  // the lexeme if it is needed after that.
  const TLexeme& Peek() const noexcept { return current_; }
  // Returns a copy because Advance overwrites current_. At the end of the text it keeps returning
  // End tokens.
  TLexeme Take() {
    TLexeme t = current_;
    Advance();
    return t;
  }

 private:
  // Reports the line the scan has reached, which in binary data over several lines can be later
  // than the line where the token began.
  [[noreturn]] void Fail(const std::string& message) const { throw EFormResourceError(line_, message); }

  // Moves to the next token and keeps line_ in step with pos_. The comment branch stops in front
  // of the newline, so the newline branch counts that line on the next pass.
  void SkipBlanks() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Chooses the token kind from its first character. A + here starts a number; a + that joins
  // strings never gets this far, because QuotedString consumes it.
  void Advance() {
    SkipBlanks();
    // Clears the last token first, so returning at the end of the text leaves Kind at End.
    current_ = TLexeme{};
    current_.Line = line_;
    if (pos_ >= s_.size()) return;
    // The character functions of <cctype> are undefined for negative values, so bytes above 127
    // must be made unsigned before the tests.
    const unsigned char c = static_cast<unsigned char>(s_[pos_]);
    if (std::isalpha(c) || c == '_') {
      const size_t start = pos_;
      // Dots belong to the identifier, so Font.Name arrives as one token and can be looked up as
      // one property key.
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                  s_[pos_] == '.'))
        ++pos_;
      current_.Kind = TToken::Identifier;
      current_.Text = s_.substr(start, pos_ - start);
    } else if (std::isdigit(c) || c == '-' || c == '+' || c == '$') {
      Number();
    } else if (c == '\'' || c == '#') {
      current_.Kind = TToken::String;
      current_.Text = QuotedString();
    } else if (c == '{') {
      // Binary and Number set current_ themselves, since Number decides between Integer and Float
      // only as it scans.
      Binary();
    } else if (c == '=' || c == ':' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == '<' ||
               c == '>') {
      current_.Kind = TToken::Symbol;
      current_.Text = std::string(1, static_cast<char>(c));
      ++pos_;
    } else {
      Fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
    }
  }

  // Reads an optional sign, then $hex or a decimal. Examples: -$10 gives Integer -16, 516 gives
  // Integer 516, and 5e3 gives Float 5000, which Int later refuses although it is a whole number.
  void Number() {
    const size_t start = pos_;
    bool negative = false;
    if (s_[pos_] == '-' || s_[pos_] == '+') {
      negative = s_[pos_] == '-';
      ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '$') {
      ++pos_;
      const size_t digits = pos_;
      while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      // Fifteen hex digits are 60 bits, so the value fits int64_t, strtoll cannot overflow and the
      // negation below is always valid.
      if (pos_ == digits || pos_ - digits > 15) Fail("malformed hexadecimal number");
      const int64_t v = std::strtoll(s_.substr(digits, pos_ - digits).c_str(), nullptr, 16);
      current_.Kind = TToken::Integer;
      current_.Integer = negative ? -v : v;
      EndOfWord("number");
      return;
    }
    bool isFloat = false;
    const size_t digits = pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    // A digit is required before any point or exponent, so a lone sign fails here. After the point
    // digits may be missing: 1. is read as 1.0.
    if (pos_ == digits) Fail("malformed number");
    if (pos_ < s_.size() && s_[pos_] == '.') {
      isFloat = true;
      ++pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      isFloat = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
      const size_t exp = pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      if (pos_ == exp) Fail("malformed number");
    }
    // The word includes its sign, so strtoll sees the whole number and can also reach the most
    // negative int64_t.
    const std::string word = s_.substr(start, pos_ - start);
    // The conversion functions set errno on a range error but do not reset it on success, so an
    // old ERANGE would make a good number fail.
    errno = 0;
    if (isFloat) {
      current_.Kind = TToken::Float;
      current_.Float = std::strtod(word.c_str(), nullptr);
    } else {
      current_.Kind = TToken::Integer;
      current_.Integer = std::strtoll(word.c_str(), nullptr, 10);
    }
    if (errno == ERANGE) Fail("number out of range: " + word);
    EndOfWord("number");
  }

  // A number or identifier must not run straight into letters ("12px").
  void EndOfWord(const char* what) {
    if (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
      Fail(std::string("malformed ") + what);
  }

  // 'text' with '' for a quote, #n character codes between pieces.
  std::string QuotedString() {
    // Alternates quoted pieces and character codes until neither follows directly. For example
    // 'A'#66'C' gives ABC, and '' gives an empty string.
    std::string out;
    for (;;) {
      if (pos_ < s_.size() && s_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          // A quoted piece must close on its own line; longer text is continued with +.
          if (pos_ >= s_.size() || s_[pos_] == '\n') Fail("unterminated string");
          if (s_[pos_] == '\'') {
            // Looks one character ahead to tell a doubled quote from the closing one. In 'it''s'
            // the second quote is followed by another, so one quote is added and the piece goes
            // on.
            if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
              out += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          out += s_[pos_++];
        }
      } else if (pos_ < s_.size() && s_[pos_] == '#') {
        ++pos_;
        const size_t digits = pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        // At most three digits keeps atoi in range; the check below then limits the code to one
        // byte.
        if (pos_ == digits || pos_ - digits > 3) Fail("malformed character code");
        const int code = std::atoi(s_.substr(digits, pos_ - digits).c_str());
        if (code > 255) Fail("character code above 255");
        // The code is appended as a single raw byte, not encoded as UTF-8: #233 adds the byte E9.
        out += static_cast<char>(code);
      } else {
        break;
      }
    }
    // Pieces joined with + may continue on the next lines.
    const size_t save = pos_;
    // Position and line are saved together. Restoring pos_ alone would make the next SkipBlanks
    // count the same newlines twice.
    const int32_t saveLine = line_;
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == '+') {
      ++pos_;
      SkipBlanks();
      // The recursive call reads the rest of the chain, including further + signs, so 'a' + 'b' +
      // 'c' becomes one String token.
      if (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '#')) return out + QuotedString();
      Fail("'+' must be followed by a string");
    }
    pos_ = save;
    line_ = saveLine;
    return out;
  }

  // Collects the hex digits between the braces, over as many lines as needed. Blanks are dropped,
  // but a // comment inside the braces is malformed data. {} is valid and gives no bytes.
  void Binary() {
    ++pos_;
    std::string hex;
    for (;;) {
      if (pos_ >= s_.size()) Fail("unterminated binary data");
      const char c = s_[pos_++];
      if (c == '}') break;
      if (c == '\n') {
        ++line_;
      } else if (std::isxdigit(static_cast<unsigned char>(c))) {
        hex += c;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        Fail("malformed binary data");
      }
    }
    // Two digits make one byte; Value relies on this even count when it converts the pairs.
    if (hex.size() % 2 != 0) Fail("binary data with an odd number of digits");
    current_.Kind = TToken::Binary;
    current_.Text = hex;
  }

  const std::string& s_;
  size_t pos_ = 0;
  int32_t line_ = 1;
  TLexeme current_;
};

// ---- the reader ----------------------------------------------------------

class TReader {
 public:
  TReader(const std::string& text, TComponent& root, const TFormRegistry& registry, const TFormBindings& bindings)
      : tokens_(text), root_(root), registry_(registry), context_(root, bindings) {}

  void Read(const std::string& rootClass) {
    // The first token was already read when the reader was constructed, so an error in it is
    // thrown before loading begins on root_.
    root_.BeginLoading();
    try {
      Object(nullptr, rootClass);
      if (tokens_.Peek().Kind != TToken::End) Fail(tokens_.Peek().Line, "text after the form's last 'end'");
      // References wait until here because an object may name a component that appears further
      // down. They must be resolved before EndLoading, so that the Loaded hooks find them set.
      context_.ResolveReferences();
    } catch (...) {
      // Pairs with BeginLoading on the failing path too; otherwise the root would remain in its
      // loading state after an error.
      root_.EndLoading();
      throw;
    }
    root_.EndLoading();
  }

 private:
  [[noreturn]] static void Fail(int32_t line, const std::string& message) { throw EFormResourceError(line, message); }

  // Tests the token before taking it, so the error names the line of the token that does not fit.
  TLexeme Expect(TToken kind, const char* what) {
    if (tokens_.Peek().Kind != kind) Fail(tokens_.Peek().Line, std::string("expected ") + what);
    return tokens_.Take();
  }
  void ExpectSymbol(const char* symbol) {
    const TLexeme& t = tokens_.Peek();
    if (t.Kind != TToken::Symbol || t.Text != symbol) Fail(t.Line, std::string("expected '") + symbol + "'");
    tokens_.Take();
  }
  // Compares exactly, so End or OBJECT is not a keyword but is read as a property name.
  bool IsWord(const char* word) const {
    const TLexeme& t = tokens_.Peek();
    return t.Kind == TToken::Identifier && t.Text == word;
  }

  // object Name: TClass <properties> <objects> end. Without a parent this is
  // the root, whose class must be rootClass.
  void Object(TComponent* parent, const std::string& rootClass) {
    // Reads one object up to and including its end, and calls itself for objects inside it. The
    // root's name is parsed but not applied to root_; it serves only in the message for a missing
    // end.
    if (!IsWord("object")) Fail(tokens_.Peek().Line, "expected 'object'");
    tokens_.Take();
    const TLexeme name = Expect(TToken::Identifier, "a component name");
    ExpectSymbol(":");
    const TLexeme cls = Expect(TToken::Identifier, "a class name");

    TComponent* target;
    if (parent == nullptr) {
      // The root already exists, so its class is only compared with the caller's, and no factory
      // is needed.
      if (cls.Text != rootClass) Fail(cls.Line, "the form's class is " + rootClass + ", not " + cls.Text);
      target = &root_;
    } else {
      // Factory returns an empty function both for an unknown class and for one registered without
      // a factory. Testing HasClass first keeps the two errors apart.
      if (!registry_.HasClass(cls.Text)) Fail(cls.Line, "unknown class " + cls.Text);
      TFormRegistry::TFactory factory = registry_.Factory(cls.Text);
      if (!factory) Fail(cls.Line, "class " + cls.Text + " cannot be created from a resource");
      // Checked before the factory runs, so a duplicate creates nothing. References are found by
      // name through the root, so a name must identify one component.
      if (root_.FindComponent(name.Text) != nullptr) Fail(name.Line, "duplicate component name " + name.Text);
      // The root is the owner at every nesting depth. The enclosing object matters only for the
      // visual parent set below.
      target = factory(&root_);
      if (target == nullptr) Fail(cls.Line, "could not create " + cls.Text);
      target->SetName(name.Text);
      // Made while the form loads: it loads too, so its Loaded hook runs
      // when the whole resource has been read.
      target->BeginLoading();
      // Not every component is a control and not every enclosing object is a container. When
      // either cast gives null the object is still created and owned, just without a parent.
      auto* control = dynamic_cast<TControl*>(target);
      auto* container = dynamic_cast<TWinControl*>(parent);
      if (control != nullptr && container != nullptr) control->SetParent(container);
    }
    for (;;) {
      const TLexeme& t = tokens_.Peek();
      if (t.Kind == TToken::End) Fail(t.Line, "missing 'end' of " + name.Text);
      if (IsWord("end")) {
        tokens_.Take();
        return;
      }
      // Properties and nested objects may be mixed in any order, and each takes effect as it is
      // read.
      if (IsWord("object")) {
        Object(target, rootClass);
        continue;
      }
      Property(*target, cls.Text);
    }
  }

  void Property(TComponent& target, const std::string& cls) {
    const TLexeme prop = Expect(TToken::Identifier, "a property name or 'end'");
    ExpectSymbol("=");
    // The value is parsed before the property is looked up, so a malformed value is reported even
    // when the property is unknown too.
    TFormValue value = Value();
    // The lookup starts from the class name written in the resource, not from the object's C++
    // type. A root class must therefore be registered, usually with TForm as parent, to have
    // properties at all.
    const TFormRegistry::TSetter* setter = registry_.Setter(cls, prop.Text);
    if (setter == nullptr) Fail(prop.Line, "unknown property " + prop.Text + " of " + cls);
    (*setter)(target, value, context_);
  }

  // Converts one token, or a whole bracketed set or list, into a TFormValue.
  TFormValue Value() {
    const TLexeme t = tokens_.Take();
    TFormValue v;
    // Set before the branches, so a set or list carries the line of its opening bracket.
    v.Line = t.Line;
    switch (t.Kind) {
      case TToken::Integer:
        v.Kind = TFormValue::TKind::Integer;
        v.Integer = t.Integer;
        // Filled for integers as well, so that Float accepts 3 where 3.0 is meant.
        v.Float = static_cast<double>(t.Integer);
        return v;
      case TToken::Float:
        v.Kind = TFormValue::TKind::Float;
        v.Float = t.Float;
        return v;
      case TToken::String:
        v.Kind = TFormValue::TKind::String;
        v.Text = t.Text;
        return v;
      case TToken::Identifier:
        v.Kind = TFormValue::TKind::Identifier;
        v.Text = t.Text;
        return v;
      case TToken::Binary:
        v.Kind = TFormValue::TKind::Binary;
        // The tokenizer let through only hex digits in an even number, so each pair converts
        // cleanly: 0A1B gives the bytes 10 and 27.
        for (size_t i = 0; i + 1 < t.Text.size(); i += 2)
          v.Bytes.push_back(static_cast<uint8_t>(std::strtoul(t.Text.substr(i, 2).c_str(), nullptr, 16)));
        return v;
      case TToken::Symbol:
        if (t.Text == "[") return SetValue(v);
        if (t.Text == "(") return ListValue(v);
        // Any other symbol, such as a stray comma or <, leaves the switch and is reported as a
        // malformed value.
        break;
      case TToken::End:
        Fail(t.Line, "missing value at the end of the resource");
    }
    Fail(t.Line, "malformed value '" + t.Text + "'");
  }

  TFormValue SetValue(TFormValue v) {
    v.Kind = TFormValue::TKind::Set;
    // The empty set [] is handled apart because the loop below requires a member first. For the
    // same reason a trailing comma, as in [fsBold,], is an error.
    if (tokens_.Peek().Kind == TToken::Symbol && tokens_.Peek().Text == "]") {
      tokens_.Take();
      return v;
    }
    for (;;) {
      v.Items.push_back(Expect(TToken::Identifier, "a set member").Text);
      const TLexeme& t = tokens_.Peek();
      if (t.Kind == TToken::Symbol && t.Text == "]") {
        tokens_.Take();
        return v;
      }
      ExpectSymbol(",");
    }
  }

  // Items are separated by blanks alone. 'a' 'b' makes two items, while 'a' + 'b' is already one
  // token and makes one. () gives an empty list.
  TFormValue ListValue(TFormValue v) {
    v.Kind = TFormValue::TKind::List;
    for (;;) {
      const TLexeme& t = tokens_.Peek();
      if (t.Kind == TToken::Symbol && t.Text == ")") {
        tokens_.Take();
        return v;
      }
      if (t.Kind != TToken::String) Fail(t.Line, "expected a string or ')' in a list");
      v.Items.push_back(tokens_.Take().Text);
    }
  }

  TTokenizer tokens_;
  TComponent& root_;
  const TFormRegistry& registry_;
  // Lives as long as the reader, since it collects the references of the whole resource until Read
  // resolves them.
  TFormReadContext context_;
};

}  // namespace

// ---- registry ------------------------------------------------------------

void TFormRegistry::RegisterClass(const std::string& name, const std::string& parent, TFactory factory) {
  // Creates the entry or reuses it. Registering a class again replaces its parent and factory but
  // keeps the properties it already has.
  TClass& c = classes_[name];
  c.Parent = parent;
  c.Factory = std::move(factory);
}

void TFormRegistry::RegisterProperty(const std::string& className, const std::string& property, TSetter setter) {
  // Also creates the class entry when it is missing, so properties may be registered before their
  // class. A second setter for the same property replaces the first.
  classes_[className].Properties[property] = std::move(setter);
}

bool TFormRegistry::HasClass(const std::string& name) const { return classes_.count(name) != 0; }

TFormRegistry::TFactory TFormRegistry::Factory(const std::string& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? TFactory{} : it->second.Factory;
}

// Walks from the class to its ancestors and stops at the first match, so a class can override an
// inherited property. For Left of TLabel it tries TLabel, then TGraphicControl, and finds it in
// TControl. The pointer leads into the registry's map and must not outlive it.
const TFormRegistry::TSetter* TFormRegistry::Setter(const std::string& className, const std::string& property) const {
  std::string cls = className;
  // The depth limit ends the walk if the parent names form a loop.
  for (int32_t depth = 0; depth < 64 && !cls.empty(); ++depth) {
    auto it = classes_.find(cls);
    // A parent that was named but never registered ends the search, as if the property did not
    // exist.
    if (it == classes_.end()) return nullptr;
    auto p = it->second.Properties.find(property);
    if (p != it->second.Properties.end()) return &p->second;
    cls = it->second.Parent;
  }
  return nullptr;
}

// ---- context -------------------------------------------------------------

void TFormReadContext::Fail(const TFormValue& value, const std::string& message) const {
  throw EFormResourceError(value.Line, message);
}

int32_t TFormReadContext::Int(const TFormValue& v) const {
  if (v.Kind != TFormValue::TKind::Integer) Fail(v, "expected an integer");
  // Compared as int64_t before the cast, so 2147483648 is an error instead of a changed value.
  if (v.Integer < std::numeric_limits<int32_t>::min() || v.Integer > std::numeric_limits<int32_t>::max())
    Fail(v, "integer out of range");
  return static_cast<int32_t>(v.Integer);
}

float TFormReadContext::Float(const TFormValue& v) const {
  if (v.Kind != TFormValue::TKind::Integer && v.Kind != TFormValue::TKind::Float) Fail(v, "expected a number");
  if (!std::isfinite(v.Float)) Fail(v, "number out of range");
  return static_cast<float>(v.Float);
}

// Accepts exactly True and False; true, 1 and 'True' are refused.
bool TFormReadContext::Bool(const TFormValue& v) const {
  if (v.Kind == TFormValue::TKind::Identifier) {
    if (v.Text == "True") return true;
    if (v.Text == "False") return false;
  }
  Fail(v, "expected True or False");
}

// Returns a reference into the value. The reader destroys that value once the setter returns, so a
// setter that keeps the text must copy it. The same holds for Identifier, Strings and Set.
const std::string& TFormReadContext::Text(const TFormValue& v) const {
  if (v.Kind != TFormValue::TKind::String) Fail(v, "expected a string");
  return v.Text;
}

const std::string& TFormReadContext::Identifier(const TFormValue& v) const {
  if (v.Kind != TFormValue::TKind::Identifier) Fail(v, "expected a name");
  return v.Text;
}

const std::vector<std::string>& TFormReadContext::Strings(const TFormValue& v) const {
  if (v.Kind != TFormValue::TKind::List) Fail(v, "expected a list of strings");
  return v.Items;
}

const std::vector<std::string>& TFormReadContext::Set(const TFormValue& v) const {
  if (v.Kind != TFormValue::TKind::Set) Fail(v, "expected a set");
  return v.Items;
}

TColor TFormReadContext::Colour(const TFormValue& v) const {
  if (v.Kind == TFormValue::TKind::Integer) {
    // Numeric colours have at most 24 bits: $FF8000 passes, $1000000 does not.
    if (v.Integer < 0 || v.Integer > 0xFFFFFF) Fail(v, "colour out of range");
    return static_cast<TColor>(v.Integer);
  }
  // Built on the first call and kept. Names match exactly, including case.
  static const std::map<std::string, TColor> kNamed = {
      {"clBlack", clBlack},     {"clWhite", clWhite},         {"clRed", clRed},
      {"clLime", clLime},       {"clGreen", clGreen},         {"clBlue", clBlue},
      {"clGray", clGray},       {"clSilver", clSilver},       {"clBtnFace", clBtnFace},
      {"clBtnShadow", clBtnShadow}, {"clBtnHighlight", clBtnHighlight}, {"clWindowText", clWindowText}};
  if (v.Kind == TFormValue::TKind::Identifier) {
    auto it = kNamed.find(v.Text);
    if (it != kNamed.end()) return it->second;
    Fail(v, "unknown colour " + v.Text);
  }
  Fail(v, "expected a colour");
}

// Returns the position in names, so callers that cast the result must list the names in the order
// of the enum's values. With alNone, alTop, alBottom the word alTop gives 1.
int32_t TFormReadContext::Enum(const TFormValue& v, const std::vector<std::string>& names) const {
  const std::string& id = Identifier(v);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == id) return static_cast<int32_t>(i);
  Fail(v, "unknown value " + id);
}

// Looked up while the resource is read, so a misspelled handler fails the load and not the later
// event.
TNotifyEvent TFormReadContext::Handler(const TFormValue& v) const {
  const std::string& id = Identifier(v);
  auto it = bindings_.Handlers.find(id);
  if (it == bindings_.Handlers.end()) Fail(v, "unknown event handler " + id);
  return it->second;
}

void TFormReadContext::Picture(const TFormValue& v, TBitmap& bitmap) const {
  const std::string& name = Text(v);
  // Calling an empty std::function throws std::bad_function_call, so a missing loader is tested
  // first and reported like an unknown picture.
  if (!bindings_.Pictures || !bindings_.Pictures(name, bitmap)) Fail(v, "unknown picture '" + name + "'");
}

void TFormReadContext::Reference(const TFormValue& v, std::function<bool(TComponent*)> assign) {
  // Called only for its check: a value that is not a name fails now instead of at the end of the
  // read.
  Identifier(v);
  // The value is copied because the reader's own is gone by the time references are resolved; the
  // copy supplies the name and the line for errors.
  fixups_.push_back({v, std::move(assign)});
}

// Runs the references in the order they were read and stops at the first that fails. An assign
// function must not call Reference, as that would change the vector during the loop.
void TFormReadContext::ResolveReferences() {
  for (TFixup& f : fixups_) {
    TComponent* c = root_.FindComponent(f.Value.Text);
    if (c == nullptr) Fail(f.Value, "unknown component " + f.Value.Text);
    if (!f.Assign(c)) Fail(f.Value, "component " + f.Value.Text + " is of the wrong class here");
  }
  fixups_.clear();
}

// ---- the GUI layer's classes ---------------------------------------------

namespace {

// Throws std::bad_cast, not a resource error, if the object is not a T. Registered class names and
// parents must therefore match the real C++ hierarchy.
template <typename T>
T& As(TComponent& c) {
  return dynamic_cast<T&>(c);
}

// Builds a factory that passes the owner to T's constructor, so T needs a constructor taking a
// TComponent pointer.
template <typename T>
TFormRegistry::TFactory Make() {
  return [](TComponent* owner) -> TComponent* { return new T(owner); };
}

void ControlProperties(TFormRegistry& r) {
  using C = TFormReadContext;
  using V = TFormValue;
  // The empty factory makes this a base for inherited properties only; a nested object of class
  // TControl is refused.
  r.RegisterClass("TControl", "", {});
  r.RegisterProperty("TControl", "Left", [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetLeft(c.Int(v)); });
  r.RegisterProperty("TControl", "Top", [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetTop(c.Int(v)); });
  r.RegisterProperty("TControl", "Width", [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetWidth(c.Int(v)); });
  r.RegisterProperty("TControl", "Height",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetHeight(c.Int(v)); });
  r.RegisterProperty("TControl", "Visible",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetVisible(c.Bool(v)); });
  r.RegisterProperty("TControl", "Enabled",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetEnabled(c.Bool(v)); });
  r.RegisterProperty("TControl", "Caption",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetCaption(c.Text(v)); });
  r.RegisterProperty("TControl", "Color",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetColor(c.Colour(v)); });
  r.RegisterProperty("TControl", "ParentColor",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetParentColor(c.Bool(v)); });
  r.RegisterProperty("TControl", "ParentFont",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).SetParentFont(c.Bool(v)); });
  // The dotted names are plain keys. There is no separate Font object in the registry; each setter
  // reaches through Font() itself.
  r.RegisterProperty("TControl", "Font.Name",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).Font().SetName(c.Text(v)); });
  r.RegisterProperty("TControl", "Font.Height",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).Font().SetHeight(c.Int(v)); });
  r.RegisterProperty("TControl", "Font.Color",
                     [](TComponent& t, const V& v, C& c) { As<TControl>(t).Font().SetColor(c.Colour(v)); });
  r.RegisterProperty("TControl", "Font.Style", [](TComponent& t, const V& v, C& c) {
    // Starts from zero, so the set replaces the whole style: [] clears bold, and [fsBold] sets it.
    TFontStyles style = 0;
    for (const std::string& s : c.Set(v)) {
      if (s != "fsBold") c.Fail(v, "unsupported font style " + s);
      style |= fsBold;
    }
    As<TControl>(t).Font().SetStyle(style);
  });
  r.RegisterProperty("TControl", "Font.Quality", [](TComponent& t, const V& v, C& c) {
    As<TControl>(t).Font().SetQuality(c.Enum(v, {"fqNonAntialiased", "fqAntialiased"}) == 0
                                          ? TFontQuality::fqNonAntialiased
                                          : TFontQuality::fqAntialiased);
  });
  // The cast relies on this list having the same order as TAlign.
  r.RegisterProperty("TControl", "Align", [](TComponent& t, const V& v, C& c) {
    As<TControl>(t).SetAlign(
        static_cast<TAlign>(c.Enum(v, {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"})));
  });

  r.RegisterClass("TGraphicControl", "TControl", {});
  r.RegisterClass("TWinControl", "TControl", {});
}

void StandardControls(TFormRegistry& r) {
  using C = TFormReadContext;
  using V = TFormValue;
  r.RegisterClass("TImage", "TGraphicControl", Make<TImage>());
  r.RegisterProperty("TImage", "Picture.Asset", [](TComponent& t, const V& v, C& c) {
    // Loaded into a local bitmap first, so if Picture throws, SetPicture is not called and the
    // image is left as it was.
    TBitmap b;
    c.Picture(v, b);
    As<TImage>(t).SetPicture(b);
  });
  r.RegisterProperty("TImage", "Transparent",
                     [](TComponent& t, const V& v, C& c) { As<TImage>(t).SetTransparent(c.Bool(v)); });
  r.RegisterProperty("TImage", "Stretch",
                     [](TComponent& t, const V& v, C& c) { As<TImage>(t).SetStretch(c.Bool(v)); });
  r.RegisterProperty("TImage", "Center", [](TComponent& t, const V& v, C& c) { As<TImage>(t).SetCenter(c.Bool(v)); });
  r.RegisterProperty("TImage", "AutoSize",
                     [](TComponent& t, const V& v, C& c) { As<TImage>(t).SetAutoSize(c.Bool(v)); });

  r.RegisterClass("TLabel", "TGraphicControl", Make<TLabel>());
  // AutoSize and Transparent are registered for TImage and TLabel separately, because their shared
  // ancestor TGraphicControl has no setters for them.
  r.RegisterProperty("TLabel", "AutoSize",
                     [](TComponent& t, const V& v, C& c) { As<TLabel>(t).SetAutoSize(c.Bool(v)); });
  r.RegisterProperty("TLabel", "Transparent",
                     [](TComponent& t, const V& v, C& c) { As<TLabel>(t).SetTransparent(c.Bool(v)); });
  r.RegisterProperty("TLabel", "Alignment", [](TComponent& t, const V& v, C& c) {
    As<TLabel>(t).SetAlignment(
        static_cast<TAlignment>(c.Enum(v, {"taLeftJustify", "taRightJustify", "taCenter"})));
  });

  r.RegisterClass("TPaintBox", "TGraphicControl", Make<TPaintBox>());
  r.RegisterProperty("TPaintBox", "OnPaint",
                     [](TComponent& t, const V& v, C& c) { As<TPaintBox>(t).OnPaint = c.Handler(v); });

  r.RegisterClass("TBevel", "TGraphicControl", Make<TBevel>());
  r.RegisterProperty("TBevel", "Shape", [](TComponent& t, const V& v, C& c) {
    // All seven names must stay in the order of TBevelShape, since the index is cast directly.
    As<TBevel>(t).SetShape(static_cast<TBevelShape>(
        c.Enum(v, {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"})));
  });
  r.RegisterProperty("TBevel", "Style", [](TComponent& t, const V& v, C& c) {
    As<TBevel>(t).SetStyle(static_cast<TBevelStyle>(c.Enum(v, {"bsLowered", "bsRaised"})));
  });
}

void FormProperties(TFormRegistry& r) {
  using C = TFormReadContext;
  using V = TFormValue;
  // Registered without a factory, so a form can be the root of a resource but not a nested object.
  // Form classes that name TForm as parent inherit these properties.
  r.RegisterClass("TForm", "TWinControl", {});
  r.RegisterProperty("TForm", "ClientWidth", [](TComponent& t, const V& v, C& c) {
    auto& f = As<TForm>(t);
    // The two sizes arrive as separate properties, so each setter passes the other's current
    // value. ClientWidth and ClientHeight may thus come in either order.
    f.SetClientSize(c.Int(v), f.ClientHeight());
  });
  r.RegisterProperty("TForm", "ClientHeight", [](TComponent& t, const V& v, C& c) {
    auto& f = As<TForm>(t);
    f.SetClientSize(f.ClientWidth(), c.Int(v));
  });
  r.RegisterProperty("TForm", "PixelsPerInch",
                     [](TComponent& t, const V& v, C& c) { As<TForm>(t).SetPixelsPerInch(c.Int(v)); });
  r.RegisterProperty("TForm", "Scaled", [](TComponent& t, const V& v, C& c) { As<TForm>(t).SetScaled(c.Bool(v)); });
  // A form in this layer has no border and no scroll bars of its own; the
  // resource states so, and anything else is refused rather than ignored.
  r.RegisterProperty("TForm", "BorderStyle", [](TComponent&, const V& v, C& c) {
    if (c.Enum(v, {"bsNone"}) != 0) c.Fail(v, "only bsNone is supported");
  });
  r.RegisterProperty("TForm", "HorzScrollBar.Visible", [](TComponent&, const V& v, C& c) {
    if (c.Bool(v)) c.Fail(v, "scroll bars are not supported");
  });
  r.RegisterProperty("TForm", "VertScrollBar.Visible", [](TComponent&, const V& v, C& c) {
    if (c.Bool(v)) c.Fail(v, "scroll bars are not supported");
  });
  r.RegisterProperty("TForm", "OnCreate",
                     [](TComponent& t, const V& v, C& c) { As<TForm>(t).OnCreate = c.Handler(v); });
  r.RegisterProperty("TForm", "OnDestroy",
                     [](TComponent& t, const V& v, C& c) { As<TForm>(t).OnDestroy = c.Handler(v); });
}

}  // namespace

// The order of these calls is free, because parents are stored as names and followed only when a
// setter is looked up.
void TFormRegistry::RegisterStandardClasses(TFormRegistry& registry) {
  ControlProperties(registry);
  StandardControls(registry);
  FormProperties(registry);
}

void ReadForm(const std::string& text, TComponent& root, const std::string& rootClass, const TFormRegistry& registry,
              const TFormBindings& bindings) {
  // The reader keeps references to the arguments, which is enough because it lives only for this
  // call.
  TReader reader(text, root, registry, bindings);
  reader.Read(rootClass);
}

}  // namespace tw
