// Lexer and recursive-descent parser of the T-SQL the engine runs (see SCOPE.md).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "ast.h"

namespace localdb {

// Lowers each byte with std::tolower; keywords, variable names, labels and cursor names are all
// compared through it.
std::string lowerName(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 maps A-Z onto a-z, so one range test accepts letters of both cases and nothing
// else.
static bool isAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
static bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Bytes from 0x80 up are accepted, so every byte of a multibyte UTF-8 character stays inside one
// identifier, and '#' may begin a name.
static bool identStart(unsigned char c) { return isAlpha(c) || c == '_' || c == '#' || c >= 0x80; }
static bool identChar(unsigned char c) {
  return isAlpha(c) || isDigit(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}

// Produces the tokens, the literal values and their types in parallel vectors indexed by
// Token::literal, and key, a normalized text in which each literal is replaced by a typed
// placeholder. Batches differing only in literal values share a key: "select 1" and "SELECT 2"
// give " select ?i1" and " SELECT ?i1"; identifiers keep their spelling.
Lexed lex(std::string_view s) {
  static const SqlType kInt = SqlType::of(Type::Int);
  static const SqlType kBigInt = SqlType::of(Type::BigInt);
  static const SqlType kFloat = SqlType::of(Type::Float);
  static const SqlType kText = SqlType::of(Type::NVarChar);
  Lexed out;
  // Capacity guesses sized from the input; they do not limit anything.
  out.tokens.reserve(s.size() / 4 + 8);
  out.key.reserve(s.size() + 16);
  int line = 1;
  size_t i = 0;
  // Every literal goes through here, which keeps literals and literalTypes the same length and
  // points the token at its index.
  auto addLiteral = [&](Token& t, Value&& v, const SqlType& type, const char* keyText) {
    t.kind = Tok::Literal;
    t.literal = static_cast<int>(out.literals.size());
    out.literals.push_back(std::move(v));
    out.literalTypes.push_back(type);
    out.key += keyText;
  };
  // An integer constant met by a decimal counts as decimal(digits, 0), as on SQL Server: 7.0/2
  // is decimal(7,6).
  auto addIntLiteral = [&](Token& t, Value&& v, const SqlType& type, const char* keyText) {
    int digits = 1;
    // Counts decimal digits, with 0 counting as one: 12345 gives 5. The count is appended to the
    // key as well, so 7 and 12 produce different keys because their types differ.
    for (uint64_t m = static_cast<uint64_t>(v.asInt()); m >= 10; m /= 10) ++digits;
    addLiteral(t, std::move(v), type, keyText);
    out.literalTypes.back().precision = digits;
    out.key += std::to_string(digits);
  };
  // 123.45 is numeric(5,2): every digit but leading zeros, at least the scale. Beyond 38 digits
  // it is a float.
  auto addNumericLiteral = [&](Token& t, const std::string& num) {
    auto dot = num.find('.');
    // Worked example "0012.340": the dot is at 4, scale 3, intDigits 4 minus 2 leading zeros = 2,
    // precision 5, so numeric(5,3). ".5": intDigits 0, scale 1, precision 1. "0.00": the leading 0
    // drops, precision max(0+2, 2, 1) = 2.
    int scale = dot == std::string::npos ? 0 : static_cast<int>(num.size() - dot - 1);
    int intDigits = static_cast<int>(std::min(dot, num.size()));
    intDigits -= static_cast<int>(std::min<size_t>(num.find_first_not_of('0'), intDigits));
    int precision = std::max({intDigits + scale, scale, 1});
    std::optional<Decimal> d = Decimal::parse(num);
    // Text that Decimal cannot parse or with more than kMaxPrecision digits becomes a float
    // literal.
    if (!d || precision > Decimal::kMaxPrecision) {
      addLiteral(t, Value::Float(std::strtod(num.c_str(), nullptr)), kFloat, " ?f");
      return;
    }
    // Precision and scale go into the key, so 1.5 and 1.50 give different keys.
    std::string key = " ?d" + std::to_string(precision) + "," + std::to_string(scale);
    addLiteral(t, Value::Numeric(*d), makeType("numeric", precision, scale), key.c_str());
  };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A CR immediately followed by LF is passed over as whitespace here and counted at the LF, so
    // CR LF adds one line, not two.
    if (c == '\n' || (c == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) {
      ++line, ++i;  // LF, CR LF and a bare CR end a line
      continue;
    }
    if (isSpace(c)) {
      ++i;
      continue;
    }
    // A -- comment runs to the end of the line; the line break itself is left for the loop to
    // count.
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      int depth = 0;
      do {
        if (s.compare(i, 2, "/*") == 0) {
          ++depth, i += 2;
        } else if (s.compare(i, 2, "*/") == 0) {
          --depth, i += 2;
        } else {
          if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) ++line;
          ++i;
        }
      } while (depth > 0 && i < s.size());
      if (depth > 0) raise(113, "Missing end comment mark '*/'.", 15);
      continue;
    }
    Token t;
    t.line = line;
    t.begin = i;
    // An N or n prefix is skipped and the string is lexed like any other; the token's begin stays
    // on the N.
    if ((c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'') ++i, c = '\'';
    if (c == '\'') {
      std::string v;
      ++i;
      bool closed = false;
      // Copies up to the next quote in one step; a doubled quote adds one quote and continues, so
      // 'it''s' yields it's. Line breaks inside the string advance the line count.
      while (i < s.size()) {
        size_t q = s.find('\'', i);
        size_t stop = q == std::string_view::npos ? s.size() : q;
        for (size_t k = i; k < stop; ++k)
          if (s[k] == '\n' || (s[k] == '\r' && (k + 1 >= s.size() || s[k + 1] != '\n'))) ++line;
        v.append(s.substr(i, stop - i));
        i = stop;
        if (q == std::string_view::npos) break;
        if (i + 1 < s.size() && s[i + 1] == '\'') {
          v += '\'';
          i += 2;
          continue;
        }
        ++i;
        closed = true;
        break;
      }
      // A string with no closing quote is error 105, showing the text read so far.
      if (!closed)
        raise(105, "Unclosed quotation mark after the character string '" + v + "'.", 15);
      SqlType st = kText;
      // Every string literal is nvarchar of its character length, at least 1, so '' is
      // nvarchar(1); the key placeholder is the same for all lengths.
      st.length = static_cast<int>(std::max<int64_t>(1, textLength(v)));
      addLiteral(t, Value::Text(std::move(v)), st, " ?s");
    } else if (isDigit(c) ||
               (c == '.' && i + 1 < s.size() && isDigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t b = i;
      // The integer part is accumulated only while exact: once iv passes 10^17, big is set and
      // later digits are no longer added.
      int64_t iv = 0;
      bool big = false;
      while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) {
        if (iv > 100000000000000000LL) big = true;
        if (!big) iv = iv * 10 + (s[i] - '0');
        ++i;
      }
      bool dec = false, flt = false;
      if (i < s.size() && s[i] == '.') {
        dec = true;
        ++i;
        while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      // An exponent counts only if a digit follows, with an optional sign: "1e" stays the integer
      // 1 followed by the identifier e.
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && isDigit(static_cast<unsigned char>(s[k]))) {
          flt = true;
          i = k;
          while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      if (flt) {
        std::string num(s.substr(b, i - b));
        addLiteral(t, Value::Float(std::strtod(num.c_str(), nullptr)), kFloat, " ?f");
      } else if (dec) {
        std::string num(s.substr(b, i - b));
        addNumericLiteral(t, num);
      } else if (big || iv > 2147483647) {
        std::string num(s.substr(b, i - b));
        double d = std::strtod(num.c_str(), nullptr);
        if (d < 9.2e18)
          addIntLiteral(t, Value::Int(std::stoll(num), Type::BigInt), kBigInt, " ?b");
        else
          addNumericLiteral(t, num);
      } else {
        // Everything else is an int literal.
        addIntLiteral(t, Value::Int(iv), kInt, " ?i");
      }
    } else if (c == '[' || c == '"') {
      // Bracketed and double-quoted names end at their closing character, which is escaped by
      // doubling it: [a]]b] is the name a]b. The key keeps the name inside brackets.
      char close = c == '[' ? ']' : '"';
      std::string v;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == close) {
          if (i + 1 < s.size() && s[i + 1] == close) {
            v += close;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        v += s[i++];
      }
      if (!closed)
        raise(105, "Unclosed quotation mark after the character string '" + v + "'.", 15);
      t.kind = Tok::Quoted;
      t.text = v;
      out.key += " [";
      out.key += v;
      out.key += "]";
    } else if (c == '@') {
      size_t b = i;
      ++i;
      // One @ makes a variable, two a system variable; the token text keeps the @ signs.
      bool sys = i < s.size() && s[i] == '@';
      if (sys) ++i;
      while (i < s.size() && identChar(static_cast<unsigned char>(s[i]))) ++i;
      t.kind = sys ? Tok::SysVar : Tok::Var;
      t.text = std::string(s.substr(b, i - b));
      out.key += ' ';
      out.key += t.text;
    } else if (identStart(c)) {
      size_t b = i;
      while (i < s.size() && identChar(static_cast<unsigned char>(s[i]))) ++i;
      t.kind = Tok::Ident;
      t.text = std::string(s.substr(b, i - b));
      out.key += ' ';
      out.key += t.text;
    } else {
      // Single-character operators; any other character is error 102 quoting it.
      static const std::string_view kOps = "(),.;=<>+-*/%&|^~:!";
      if (kOps.find(static_cast<char>(c)) == std::string_view::npos)
        raise(102, "Incorrect syntax near '" + std::string(1, static_cast<char>(c)) + "'.", 15);
      t.kind = Tok::Op;
      char n = i + 1 < s.size() ? s[i + 1] : 0;
      bool two = (c == '<' && (n == '>' || n == '=')) || (c == '>' && n == '=') ||
                 (c == '!' && (n == '=' || n == '<' || n == '>')) ||
                 ((c == '+' || c == '-' || c == '*' || c == '/') && n == '=');
      t.text = two ? std::string{static_cast<char>(c), n} : std::string(1, static_cast<char>(c));
      i += t.text.size();
      out.key += ' ';
      out.key += t.text;
    }
    t.end = i;
    out.tokens.push_back(std::move(t));
  }
  // The End token sits at the end of the text with the last line, so errors at the end report that
  // line; the parser never moves past it.
  Token end;
  end.kind = Tok::End;
  end.line = line;
  end.begin = end.end = s.size();
  out.tokens.push_back(end);
  return out;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Words that may not stand as bare names or aliases; isName and name() reject them and syntaxText
// uses them to choose error 156 over 102. Brackets or double quotes make any of them usable as a
// name.
const std::set<std::string> kReserved = {
    "select",     "from",       "where",       "group",   "order",   "having",     "union",
    "insert",     "update",     "delete",      "set",     "if",      "else",       "while",
    "begin",      "end",        "declare",     "exec",    "execute", "return",     "join",
    "inner",      "left",       "right",       "full",    "outer",   "cross",      "on",
    "and",        "or",         "not",         "as",      "into",    "values",     "print",
    "raiserror",  "commit",     "rollback",    "goto",    "break",   "continue",   "waitfor",
    "create",     "drop",       "alter",       "use",     "open",    "fetch",      "close",
    "deallocate", "truncate",   "with",        "is",      "null",    "in",         "like",
    "between",    "exists",     "case",        "when",    "then",    "distinct",   "top",
    "by",         "asc",        "desc",        "for",     "option",  "save",       "default",
    "primary",    "constraint", "unique",      "foreign", "check",   "references", "identity",
    "collate",    "tran",       "transaction", "apply",   "all",     "any",        "some"};

// Recursive descent over the lexed tokens with one cursor, p_. It fills a single Unit with
// statements, declared variables, structural literals, a definition and cacheByText; it keeps
// references to the Lexed and text, which must outlive it, as they do inside parse.
class Parser {
 public:
  Parser(const Lexed& l, std::string_view text) : lx_(l), toks_(l.tokens), text_(text) {
    unit_ = std::make_shared<Unit>();
  }

  std::shared_ptr<Unit> run() {
    // statement() returns null only at the End token after leftover semicolons, so the loop ends
    // there.
    while (peek().kind != Tok::End) {
      StmtP s = statement();
      if (s) unit_->stmts.push_back(s);
    }
    return unit_;
  }

 private:
  const Lexed& lx_;
  const std::vector<Token>& toks_;
  std::string_view text_;
  size_t p_ = 0;
  std::shared_ptr<Unit> unit_;

  // Lookahead past the end clamps to the last token, which is always End, instead of reading out
  // of range.
  const Token& peek(size_t k = 0) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
  // Returns the current token and advances, but never past End; the reference stays valid because
  // the token vector is not changed during parsing.
  const Token& next() {
    const Token& t = toks_[p_];
    if (p_ + 1 < toks_.size()) ++p_;
    return t;
  }
  // kw must be lowercase. Only Ident tokens match, so a quoted [select] is never taken as a
  // keyword.
  bool isKw(const Token& t, const char* kw) const {
    return t.kind == Tok::Ident && t.text.size() == std::strlen(kw) &&
           std::equal(t.text.begin(), t.text.end(), kw, [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  }
  bool at(const char* kw, size_t k = 0) const { return isKw(peek(k), kw); }
  bool atOp(const char* op, size_t k = 0) const {
    return peek(k).kind == Tok::Op && peek(k).text == op;
  }
  bool accept(const char* kw) {
    if (at(kw)) {
      next();
      return true;
    }
    return false;
  }
  bool acceptOp(const char* op) {
    if (atOp(op)) {
      next();
      return true;
    }
    return false;
  }
  [[noreturn]] void syntaxError(const Token& t) {
    // Attaches the offending token's line to the error that syntaxText raises.
    try {
      syntaxText(t);
    } catch (SqlError& e) {
      e.line = t.line;
      throw;
    }
  }
  [[noreturn]] void syntaxText(const Token& t) {
    if (t.kind == Tok::End) raise(102, "Incorrect syntax near the end of the batch.", 15);
    // Literals are quoted from the source text, so the message shows N'x' as written; other tokens
    // show their text, with quoted names lacking their brackets.
    std::string near =
        t.kind == Tok::Literal ? std::string(text_.substr(t.begin, t.end - t.begin)) : t.text;
    if (t.kind == Tok::Ident && kReserved.count(lowerName(t.text)))
      raise(156, "Incorrect syntax near the keyword '" + near + "'.", 15);
    raise(102, "Incorrect syntax near '" + near + "'.", 15);
  }
  void expect(const char* kw) {
    if (!accept(kw)) syntaxError(peek());
  }
  void expectOp(const char* op) {
    if (!acceptOp(op)) syntaxError(peek());
  }
  bool isName(const Token& t) const {
    // A name is any quoted identifier or a bare identifier that is not reserved.
    return t.kind == Tok::Quoted || (t.kind == Tok::Ident && !kReserved.count(lowerName(t.text)));
  }
  std::string name() {
    const Token& t = peek();
    // Same test as isName, but it consumes the token and raises a syntax error when it fails.
    if (t.kind == Tok::Quoted || t.kind == Tok::Ident) {
      if (t.kind == Tok::Ident && kReserved.count(lowerName(t.text))) syntaxError(t);
      next();
      return t.text;
    }
    syntaxError(t);
  }
  std::string anyWord() {
    // Accepts reserved words as well; used where any word may appear, such as type names, options
    // and datepart names.
    const Token& t = peek();
    if (t.kind == Tok::Quoted || t.kind == Tok::Ident) {
      next();
      return t.text;
    }
    syntaxError(t);
  }
  // Multi-part name: a.b.c, a..c
  std::vector<std::string> multiName() {
    std::vector<std::string> parts;
    parts.push_back(anyWord());
    while (atOp(".")) {
      next();
      if (atOp(".")) {
        // An empty part marks a skipped level: a..c gives {"a", "", "c"}.
        parts.push_back("");
        continue;
      }
      parts.push_back(anyWord());
    }
    return parts;
  }
  [[noreturn]] void unsupported(const std::string& what) {
    // Features outside the engine's scope raise error 40000, severity 16, at the current token's
    // line.
    throw SqlError{40000, 16, 1, "localdb does not support " + what + ".", peek().line};
  }

  int literalInt(bool allowNegative = true) {
    bool neg = false;
    // Accepts an optional leading minus when allowNegative is set.
    if (allowNegative && atOp("-")) {
      next();
      neg = true;
    }
    const Token& t = peek();
    if (t.kind != Tok::Literal) syntaxError(t);
    next();
    // Records the literal's index and text in unit_->structural, marking the value as part of the
    // statement's shape rather than an ordinary parameter.
    unit_->structural.emplace_back(t.literal, lx_.literals[t.literal].asText());
    int64_t v = lx_.literals[t.literal].asInt();
    return static_cast<int>(neg ? -v : v);
  }

  int varSlot(const std::string& nm, bool mustExist = true) {
    std::string l = lowerName(nm);
    // Case-insensitive linear search. Slots are indexes into unit_->vars, one list for the whole
    // batch with no inner scopes; an unknown name is error 137 unless mustExist is false, which
    // returns -1.
    for (size_t i = 0; i < unit_->vars.size(); ++i)
      if (lowerName(unit_->vars[i].name) == l) return static_cast<int>(i);
    if (mustExist) raise(137, "Must declare the scalar variable \"" + nm + "\".", 15);
    return -1;
  }
  int declareVar(const std::string& nm, const SqlType& t) {
    // A second DECLARE of the same name anywhere in the batch is error 134, even inside a
    // different BEGIN...END block.
    if (varSlot(nm, false) >= 0)
      raise(134,
            "The variable name '" + nm +
                "' has already been declared. Variable names must be unique within a query batch "
                "or stored procedure.",
            15);
    unit_->vars.push_back({nm, t});
    return static_cast<int>(unit_->vars.size() - 1);
  }

  SqlType dataType() {
    std::string tn = anyWord();
    if (atOp(".")) {  // dbo.typename is not in scope; sys types only
      next();
      tn = anyWord();
    }
    // -2 means no argument and -1 means MAX: decimal(10,2) passes (10,2) and nvarchar(max) passes
    // (-1,-2) to makeType.
    int a1 = -2, a2 = -2;
    if (acceptOp("(")) {
      if (at("max")) {
        next();
        a1 = -1;
      } else {
        a1 = literalInt(false);
        if (acceptOp(",")) a2 = literalInt(false);
      }
      expectOp(")");
    }
    // DOUBLE PRECISION is read as float.
    if (lowerName(tn) == "double" && accept("precision")) tn = "float";
    // Only the four character types get a default length; other types keep -2.
    if ((lowerName(tn) == "nvarchar" || lowerName(tn) == "varchar" || lowerName(tn) == "nchar" ||
         lowerName(tn) == "char") &&
        a1 == -2) {
      // A length-less nvarchar in CAST/CONVERT is nvarchar(30); in declarations nvarchar(1).
      a1 = castContext_ ? 30 : 1;
    }
    return makeType(tn, a1, a2);
  }
  // Set by primary only while it parses the type inside CAST or CONVERT.
  bool castContext_ = false;

  // ------------------------------------------------------------------------------------------
  // Expressions

  ExprP mk(Expr::Kind k, int line) {
    auto e = std::make_shared<Expr>();
    // Every node records the line of the token that started or joined it, for error messages.
    e->kind = k;
    e->line = line;
    return e;
  }

  // Precedence from loosest to tightest: OR, AND, NOT, predicate, additive, multiplicative, unary,
  // primary; each binary level loops, so operators associate to the left.
  ExprP expr() { return orExpr(); }

  ExprP orExpr() {
    ExprP l = andExpr();
    while (at("or")) {
      int line = next().line;
      ExprP e = mk(Expr::Binary, line);
      e->op = "or";
      e->args = {l, andExpr()};
      l = e;
    }
    return l;
  }
  ExprP andExpr() {
    ExprP l = notExpr();
    while (at("and")) {
      int line = next().line;
      ExprP e = mk(Expr::Binary, line);
      e->op = "and";
      e->args = {l, notExpr()};
      l = e;
    }
    return l;
  }
  ExprP notExpr() {
    if (at("not")) {
      int line = next().line;
      ExprP e = mk(Expr::Unary, line);
      e->op = "not";
      // NOT recurses into itself, so NOT NOT x nests two Unary nodes.
      e->args = {notExpr()};
      return e;
    }
    return predicate();
  }
  ExprP predicate() {
    if (at("exists")) {
      int line = next().line;
      expectOp("(");
      ExprP e = mk(Expr::Exists, line);
      e->sub = select();
      expectOp(")");
      return e;
    }
    // One comparison per predicate: after the right side is parsed, the node is returned directly.
    ExprP l = additive();
    int line = peek().line;
    static const char* cmps[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
    for (const char* c : cmps) {
      if (atOp(c)) {
        next();
        ExprP e = mk(Expr::Binary, line);
        e->op = c;
        // Later stages see only =, <>, <, >, <= and >=: != becomes <>, !< becomes >= and !>
        // becomes <=.
        if (e->op == "!=") e->op = "<>";
        if (e->op == "!<") e->op = ">=";
        if (e->op == "!>") e->op = "<=";
        if (at("all") || at("any") || at("some")) unsupported("ALL/ANY/SOME comparisons");
        e->args = {l, additive()};
        return e;
      }
    }
    bool neg = false;
    // A NOT is consumed here only when IN, LIKE or BETWEEN follows, which one token of lookahead
    // confirms.
    if (at("not") && (at("in", 1) || at("like", 1) || at("between", 1))) {
      next();
      neg = true;
    }
    if (accept("is")) {
      ExprP e = mk(Expr::IsNull, line);
      // IS NOT NULL takes its own NOT; the negation read earlier does not apply here.
      e->negate = accept("not");
      expect("null");
      e->args = {l};
      return e;
    }
    if (accept("in")) {
      ExprP e = mk(Expr::In, line);
      e->negate = neg;
      e->args = {l};
      expectOp("(");
      // With a subquery, args holds only the tested value and the query goes in sub; with a list,
      // args is the tested value followed by the items.
      if (at("select")) {
        e->sub = select();
      } else {
        do e->args.push_back(expr());
        while (acceptOp(","));
      }
      expectOp(")");
      return e;
    }
    if (accept("like")) {
      ExprP e = mk(Expr::Like, line);
      e->negate = neg;
      e->args = {l, additive()};
      // The optional ESCAPE expression becomes a third argument.
      if (accept("escape")) e->args.push_back(additive());
      return e;
    }
    if (accept("between")) {
      ExprP e = mk(Expr::Between, line);
      e->negate = neg;
      ExprP lo = additive();
      expect("and");
      // Bounds are parsed at additive level so the AND is taken here: x BETWEEN 1 AND 2 AND y = 3
      // is the BETWEEN joined by AND to y = 3.
      e->args = {l, lo, additive()};
      return e;
    }
    if (neg) syntaxError(peek());
    return l;
  }
  ExprP additive() {
    ExprP l = multiplicative();
    // Bitwise &, | and ^ share the level of + and -, left to right: a + b & c is (a + b) & c.
    while (atOp("+") || atOp("-") || atOp("&") || atOp("|") || atOp("^")) {
      const Token& t = next();
      ExprP e = mk(Expr::Binary, t.line);
      e->op = t.text;
      e->args = {l, multiplicative()};
      l = e;
    }
    return l;
  }
  ExprP multiplicative() {
    ExprP l = unary();
    while (atOp("*") || atOp("/") || atOp("%")) {
      const Token& t = next();
      ExprP e = mk(Expr::Binary, t.line);
      e->op = t.text;
      e->args = {l, unary()};
      l = e;
    }
    return l;
  }
  ExprP unary() {
    if (atOp("-") || atOp("+") || atOp("~")) {
      const Token& t = next();
      ExprP operand = unary();
      // Unary plus returns its operand with no node; - and ~ become Unary nodes.
      if (t.text == "+") return operand;
      ExprP e = mk(Expr::Unary, t.line);
      e->op = t.text;
      e->args = {operand};
      return e;
    }
    return primary();
  }

  ExprP primary() {
    const Token& t = peek();
    int line = t.line;
    if (t.kind == Tok::Literal) {
      next();
      ExprP e = mk(Expr::Literal, line);
      // The literal is kept as its index into the lexed literals, not as a copy of its value.
      e->literal = t.literal;
      return e;
    }
    if (t.kind == Tok::Var) {
      next();
      ExprP e = mk(Expr::Var, line);
      // A variable is resolved to its slot at parse time, so it must be declared earlier in the
      // batch text.
      e->slot = varSlot(t.text);
      return e;
    }
    if (t.kind == Tok::SysVar) {
      next();
      ExprP e = mk(Expr::SysVar, line);
      e->op = lowerName(t.text);
      return e;
    }
    if (atOp("(")) {
      next();
      // (SELECT ...) makes a scalar subquery; other parentheses only group and add no node.
      if (at("select")) {
        ExprP e = mk(Expr::Subquery, line);
        e->sub = select();
        expectOp(")");
        return e;
      }
      ExprP e = expr();
      expectOp(")");
      return e;
    }
    if (atOp("*")) {
      next();
      return mk(Expr::Star, line);
    }
    if (at("null")) {
      next();
      return mk(Expr::Null, line);
    }
    if (at("case")) return caseExpr();
    if (at("default")) {
      next();
      return mk(Expr::Default, line);
    }
    if (t.kind == Tok::Ident || t.kind == Tok::Quoted) {
      std::string lw = lowerName(t.text);
      // CAST(x AS type) puts the value first; CONVERT and TRY_CONVERT take the type first and an
      // optional style, which becomes the second argument after the value.
      if (t.kind == Tok::Ident && (lw == "cast" || lw == "convert" || lw == "try_convert") &&
          atOp("(", 1)) {
        next();
        next();
        ExprP e = mk(Expr::Cast, line);
        // Makes a length-less char type inside the cast default to 30.
        castContext_ = true;
        if (lw == "cast") {
          e->args.push_back(expr());
          expect("as");
          e->castType = dataType();
        } else {
          e->castType = dataType();
          expectOp(",");
          e->args.push_back(expr());
          if (acceptOp(",")) e->args.push_back(expr());
        }
        castContext_ = false;
        expectOp(")");
        return e;
      }
      // Reserved words cannot start a column or function name, except LEFT and RIGHT, which are
      // also functions.
      if (t.kind == Tok::Ident && kReserved.count(lw) && !(lw == "left" || lw == "right"))
        syntaxError(t);
      std::vector<std::string> parts = multiName();
      if (atOp("(")) {
        next();
        ExprP e = mk(Expr::Func, line);
        e->name = parts;
        e->op = lowerName(parts.back());
        if (parts.size() > 1 && e->op != "object_id") e->op = lowerName(parts.back());
        std::string f = e->op;
        // For these date functions the first argument is a datepart keyword, not an expression; it
        // is stored as a Column node named {"#datepart", canonical name}, using canonicalDatePart
        // of the word written.
        bool datepartArg = parts.size() == 1 && (f == "datediff" || f == "dateadd" ||
                                                 f == "datepart" || f == "datename");
        if (!atOp(")")) {
          if (datepartArg) {
            ExprP u = mk(Expr::Literal, line);
            u->op = canonicalDatePart(anyWord());
            u->kind = Expr::Column;  // a datepart keyword, kept as its canonical name
            u->name = {"#datepart", u->op};
            e->args.push_back(u);
            expectOp(",");
          }
          // DISTINCT is recognized only before the first argument, and the negate flag carries it.
          if (at("distinct")) {
            next();
            e->negate = true;  // COUNT(DISTINCT x)
          }
          do e->args.push_back(expr());
          while (acceptOp(","));
        }
        expectOp(")");
        return e;
      }
      ExprP e = mk(Expr::Column, line);
      // A qualified star is accepted only as a SELECT list item; elsewhere it is unsupported.
      if (parts.size() >= 2 && parts.back() == "*") unsupported("this use of *");
      e->name = parts;
      if (atOp(".") && atOp("*", 1)) unsupported("this use of *");
      return e;
    }
    syntaxError(t);
  }

  ExprP caseExpr() {
    // Arguments are laid out as the operand (simple CASE only), then WHEN/THEN pairs, then ELSE:
    // CASE x WHEN 1 THEN 'a' ELSE 'b' END gives {x, 1, 'a', 'b'} with simpleCase and hasElse set.
    int line = next().line;
    ExprP e = mk(Expr::Case, line);
    if (!at("when")) {
      e->simpleCase = true;
      e->args.push_back(expr());
    }
    while (accept("when")) {
      e->args.push_back(expr());
      expect("then");
      e->args.push_back(expr());
    }
    if (accept("else")) {
      e->hasElse = true;
      e->args.push_back(expr());
    }
    expect("end");
    return e;
  }

  // ------------------------------------------------------------------------------------------
  // SELECT

  SelectP select() {
    expect("select");
    auto s = std::make_shared<Select>();
    if (accept("distinct")) s->distinct = true;
    accept("all");
    if (accept("top")) {
      if (acceptOp("(")) {
        s->top = expr();
        expectOp(")");
      } else {
        // Without parentheses TOP takes only a primary, so TOP 5 * x reads 5 and leaves the rest
        // to the item list.
        s->top = primary();
      }
      if (at("percent")) unsupported("TOP PERCENT");
    }
    do {
      SelectItem it;
      const Token& t = peek();
      // @v = expr assigns the item to a variable.
      if (t.kind == Tok::Var && atOp("=", 1)) {
        next();
        next();
        it.assignSlot = varSlot(t.text);
        it.expr = expr();
      } else if (atOp("*")) {
        next();
        it.star = true;
      } else if ((t.kind == Tok::Ident || t.kind == Tok::Quoted) && atOp(".", 1) && atOp("*", 2)) {
        it.star = true;
        it.starQualifier = {t.text};
        next();
        next();
        next();
      } else if ((t.kind == Tok::Ident || t.kind == Tok::Quoted) && isName(t) && atOp("=", 1)) {
        it.alias = t.text;
        next();
        next();
        it.expr = expr();
      } else if (t.kind == Tok::Literal && lx_.literals[t.literal].type() == Type::NVarChar &&
                 atOp("=", 1)) {
        it.alias = lx_.literals[t.literal].asText();
        unit_->structural.emplace_back(t.literal, it.alias);
        next();
        next();
        it.expr = expr();
      } else {
        it.expr = expr();
      }
      // Star and assignment items take no alias.
      if (!it.star && it.assignSlot < 0) {
        if (accept("as")) {
          const Token& a = peek();
          if (a.kind == Tok::Literal) {
            it.alias = lx_.literals[a.literal].asText();
            unit_->structural.emplace_back(a.literal, it.alias);
            next();
          } else {
            it.alias = anyWord();
          }
        } else if (isName(peek()) && !atOp(":", 1)) {
          it.alias = name();
        }
      }
      // Each item after the first must match the first in being an assignment or not; mixing them
      // is error 141.
      if (!s->items.empty() && (it.assignSlot >= 0) != s->hasAssign())
        raise(141,
              "A SELECT statement that assigns a value to a variable must not be combined with "
              "data-retrieval operations.",
              15);
      s->items.push_back(std::move(it));
    } while (acceptOp(","));
    if (accept("into")) s->into = multiName();
    if (accept("from")) fromClause(s->from);
    if (accept("where")) s->where = expr();
    if (at("group")) {
      next();
      expect("by");
      do s->groupBy.push_back(expr());
      while (acceptOp(","));
    }
    if (accept("having")) s->having = expr();
    // UNION chains to the right through unionNext and returns before ORDER BY, so a trailing ORDER
    // BY is parsed by the last SELECT of the chain.
    if (at("union")) {
      next();
      s->unionAll = accept("all");
      s->unionNext = select();
      return s;
    }
    if (at("order")) {
      next();
      expect("by");
      do {
        ExprP e;
        // An integer literal is a column position; here e->literal holds the position itself, not
        // a literal index, and op marks it with "#ordinal".
        if (peek().kind == Tok::Literal && lx_.literals[peek().literal].type() == Type::Int) {
          // ORDER BY 2: a column position, part of the statement's shape
          int pos = literalInt(false);
          e = mk(Expr::Literal, peek().line);
          e->op = "#ordinal";
          e->literal = pos;
        } else {
          e = expr();
        }
        bool desc = false;
        if (accept("desc"))
          desc = true;
        else
          accept("asc");
        s->orderBy.emplace_back(e, desc);
      } while (acceptOp(","));
    }
    if (at("option")) unsupported("OPTION hints");
    if (at("for") && (at("xml", 1) || at("browse", 1))) unsupported("FOR XML");
    return s;
  }

  void tableHints() {
    // Table hints are skipped by balancing parentheses until the matching close; their contents
    // are ignored.
    if (at("with") && atOp("(", 1)) {
      next();
      next();
      int depth = 1;
      while (depth > 0 && peek().kind != Tok::End) {
        if (atOp("(")) ++depth;
        if (atOp(")")) --depth;
        next();
      }
    }
  }

  TableRef tableRef() {
    TableRef r;
    // A derived table must be a parenthesised SELECT with an alias; name() raises an error if none
    // follows.
    if (atOp("(")) {
      next();
      if (!at("select")) unsupported("nested joins in parentheses");
      r.kind = TableRef::Derived;
      r.sub = select();
      expectOp(")");
      accept("as");
      r.alias = name();
      return r;
    }
    r.name = multiName();
    // A name followed by parentheses is a table-valued function call.
    if (atOp("(")) {
      next();
      r.kind = TableRef::Function;
      if (!atOp(")")) {
        do r.args.push_back(expr());
        while (acceptOp(","));
      }
      expectOp(")");
    }
    if (accept("as")) {
      r.alias = name();
    } else if (isName(peek()) && !at("with") && !atOp(":", 1)) {
      r.alias = name();
    }
    tableHints();
    return r;
  }

  void fromClause(std::vector<TableRef>& from) {
    // The first table has an empty join string. Commas and CROSS JOIN take no ON clause; the other
    // joins require one, stored in on.
    from.push_back(tableRef());
    for (;;) {
      std::string join;
      if (acceptOp(",")) {
        join = ",";
      } else if (at("inner") || at("join")) {
        accept("inner");
        expect("join");
        join = "INNER";
      } else if (at("left") || at("right") || at("full")) {
        // LEFT, RIGHT and FULL are stored uppercase; OUTER is optional.
        join = upperCase(next().text);
        accept("outer");
        expect("join");
      } else if (at("cross")) {
        next();
        if (at("apply")) unsupported("CROSS APPLY");
        expect("join");
        join = "CROSS";
      } else if (at("outer") && at("apply", 1)) {
        unsupported("OUTER APPLY");
      } else {
        break;
      }
      TableRef r = tableRef();
      r.join = join;
      if (join == "INNER" || join == "LEFT" || join == "RIGHT" || join == "FULL") {
        expect("on");
        r.on = expr();
      }
      from.push_back(std::move(r));
    }
  }

  // ------------------------------------------------------------------------------------------
  // Statements

  StmtP mkStmt(Stmt::Kind k, int line) {
    auto s = std::make_shared<Stmt>();
    s->kind = k;
    s->line = line;
    return s;
  }

  StmtP statement() {
    // Leading semicolons are skipped; reaching End returns null, which callers treat as no
    // statement.
    while (acceptOp(";")) {
    }
    const Token& t = peek();
    if (t.kind == Tok::End) return nullptr;
    int line = t.line;
    // A non-reserved identifier followed by ':' is a label, lowered so GOTO can match it without
    // regard to case.
    if (t.kind == Tok::Ident && atOp(":", 1) && !kReserved.count(lowerName(t.text))) {
      next();
      next();
      StmtP s = mkStmt(Stmt::Label, line);
      s->name = lowerName(t.text);
      return s;
    }
    if (t.kind != Tok::Ident) {
      if (atOp("(") && at("select", 1)) unsupported("a parenthesised query");
      syntaxError(t);
    }
    std::string kw = lowerName(t.text);
    if (kw == "select") {
      StmtP s = mkStmt(Stmt::Select, line);
      s->select = select();
      return s;
    }
    if (kw == "insert") return insertStmt();
    if (kw == "update") return updateStmt();
    if (kw == "delete") return deleteStmt();
    if (kw == "declare") return declareStmt();
    if (kw == "set") return setStmt();
    if (kw == "if") {
      next();
      StmtP s = mkStmt(Stmt::If, line);
      s->expr = expr();
      // The IF body is one statement, often a BEGIN...END block: body[0] is the THEN branch and
      // body[1], if present, the ELSE.
      s->body.push_back(requiredStatement());
      if (accept("else")) s->body.push_back(requiredStatement());
      return s;
    }
    if (kw == "while") {
      next();
      StmtP s = mkStmt(Stmt::While, line);
      s->expr = expr();
      s->body.push_back(requiredStatement());
      return s;
    }
    if (kw == "begin") {
      next();
      if (at("tran") || at("transaction")) {
        next();
        StmtP s = mkStmt(Stmt::BeginTran, line);
        // The optional name may be any non-reserved or quoted word.
        if (isName(peek())) s->name = next().text;
        return s;
      }
      if (at("try")) unsupported("TRY...CATCH");
      if (at("distributed")) unsupported("distributed transactions");
      StmtP s = mkStmt(Stmt::Block, line);
      // Statements are collected until END; reaching the end of the batch first is a syntax error.
      while (!at("end")) {
        if (peek().kind == Tok::End) syntaxError(peek());
        StmtP c = statement();
        if (c) s->body.push_back(c);
      }
      next();
      return s;
    }
    if (kw == "commit" || kw == "rollback" || kw == "save") {
      next();
      StmtP s = mkStmt(kw == "commit" ? Stmt::Commit
                       : kw == "save" ? Stmt::SaveTran
                                      : Stmt::Rollback,
                       line);
      // COMMIT and ROLLBACK take TRAN, TRANSACTION or WORK, with a name only after TRAN or
      // TRANSACTION; SAVE requires TRAN or TRANSACTION and a name.
      if (at("tran") || at("transaction") || (kw != "save" && at("work"))) {
        const bool work = at("work");
        next();
        if (!work && isName(peek())) s->name = next().text;
      } else if (kw == "save") {
        syntaxError(peek());
      }
      if (kw == "save" && s->name.empty()) syntaxError(peek());
      return s;
    }
    if (kw == "return") {
      next();
      StmtP s = mkStmt(Stmt::Return, line);
      // RETURN takes a value only if the next token can start an expression, so RETURN followed by
      // another statement stands alone.
      if (startsExpression()) s->expr = expr();
      return s;
    }
    if (kw == "break") return next(), mkStmt(Stmt::Break, line);
    if (kw == "continue") return next(), mkStmt(Stmt::Continue, line);
    if (kw == "goto") {
      next();
      StmtP s = mkStmt(Stmt::Goto, line);
      s->name = lowerName(anyWord());
      return s;
    }
    if (kw == "exec" || kw == "execute") return execStmt();
    if (kw == "print") {
      next();
      StmtP s = mkStmt(Stmt::Print, line);
      s->expr = expr();
      return s;
    }
    if (kw == "raiserror") {
      next();
      StmtP s = mkStmt(Stmt::RaisError, line);
      expectOp("(");
      do s->args.push_back(expr());
      while (acceptOp(","));
      expectOp(")");
      // WITH options are read and dropped.
      if (accept("with")) {
        do anyWord();
        while (acceptOp(","));
      }
      return s;
    }
    if (kw == "waitfor") {
      next();
      StmtP s = mkStmt(Stmt::WaitFor, line);
      if (!accept("delay")) unsupported("WAITFOR TIME");
      // The delay is a primary, such as a string literal or a variable.
      s->expr = primary();
      return s;
    }
    if (kw == "use") {
      next();
      StmtP s = mkStmt(Stmt::Use, line);
      s->name = anyWord();
      return s;
    }
    if (kw == "create" || kw == "alter") return createStmt(kw == "alter");
    if (kw == "drop") return dropStmt();
    if (kw == "truncate") {
      next();
      expect("table");
      StmtP s = mkStmt(Stmt::Truncate, line);
      s->object = multiName();
      return s;
    }
    if (kw == "open" || kw == "close" || kw == "deallocate") {
      next();
      StmtP s = mkStmt(kw == "open"    ? Stmt::OpenCursor
                       : kw == "close" ? Stmt::CloseCursor
                                       : Stmt::DeallocateCursor,
                       line);
      accept("global");
      s->name = lowerName(anyWord());
      return s;
    }
    if (kw == "fetch") {
      next();
      StmtP s = mkStmt(Stmt::FetchCursor, line);
      // Only NEXT is accepted; the direction word itself is optional.
      if (at("next"))
        next();
      else if (at("prior") || at("first") || at("last") || at("absolute") || at("relative"))
        unsupported("scrolling FETCH");
      accept("from");
      accept("global");
      s->name = lowerName(anyWord());
      if (accept("into")) {
        do {
          const Token& v = next();
          if (v.kind != Tok::Var) syntaxError(v);
          // INTO targets must be declared variables, stored by slot.
          s->fetchSlots.push_back(varSlot(v.text));
        } while (acceptOp(","));
      }
      return s;
    }
    if (kw == "with") unsupported("common table expressions (WITH)");
    if (kw == "merge") unsupported("MERGE");
    if (kw == "throw") unsupported("THROW");
    if (kw == "grant" || kw == "deny" || kw == "revoke") unsupported("permissions statements");
    syntaxError(t);
  }

  StmtP requiredStatement() {
    while (acceptOp(";")) {
    }
    StmtP s = statement();
    if (!s) syntaxError(peek());
    return s;
  }

  bool startsExpression() {
    const Token& t = peek();
    // Decides without backtracking whether RETURN has a value: literals, variables, '(', signs,
    // NULL, CASE, CAST, CONVERT, or a non-reserved name followed by '('. A bare column name does
    // not count.
    if (t.kind == Tok::Literal || t.kind == Tok::Var || t.kind == Tok::SysVar) return true;
    if (t.kind == Tok::Op) return t.text == "(" || t.text == "-" || t.text == "+";
    if (t.kind == Tok::Ident) {
      std::string l = lowerName(t.text);
      if (l == "null" || l == "case" || l == "cast" || l == "convert") return true;
      return !kReserved.count(l) && atOp("(", 1);
    }
    return false;
  }

  StmtP insertStmt() {
    int line = next().line;
    StmtP s = mkStmt(Stmt::Insert, line);
    // INTO is optional, as in T-SQL.
    accept("into");
    s->object = multiName();
    tableHints();
    if (atOp("(")) {
      next();
      do s->columns.push_back(name());
      while (acceptOp(","));
      expectOp(")");
    }
    if (at("output")) unsupported("OUTPUT clauses");
    if (accept("values")) {
      do {
        expectOp("(");
        std::vector<ExprP> row;
        do row.push_back(expr());
        while (acceptOp(","));
        expectOp(")");
        s->values.push_back(std::move(row));
      } while (acceptOp(","));
    } else if (at("select")) {
      s->select = select();
    } else if (at("exec") || at("execute")) {
      s->insertExec = true;
      // INSERT ... EXEC keeps the EXEC statement in execStmt.
      s->execStmt = execStmt();
    } else if (at("default")) {
      // DEFAULT VALUES leaves columns and values empty.
      next();
      expect("values");
    } else {
      syntaxError(peek());
    }
    return s;
  }

  StmtP updateStmt() {
    int line = next().line;
    StmtP s = mkStmt(Stmt::Update, line);
    if (at("top")) unsupported("UPDATE TOP");
    s->object = multiName();
    tableHints();
    expect("set");
    do {
      const Token& t = peek();
      if (t.kind == Tok::Var) {
        next();
        expectOp("=");
        int slot = varSlot(t.text);
        if (isName(peek()) && atOp("=", 1)) unsupported("SET @v = column = expression");
        s->setSlots.push_back(slot);
        // A variable assignment is stored among sets under the key "@" plus its slot, e.g. "@0",
        // and its slot is also listed in setSlots.
        s->sets.emplace_back("@" + std::to_string(slot), expr());
        continue;
      }
      std::vector<std::string> col = multiName();
      std::string op = "=";
      // Compound assignment becomes plain: col += 1 is stored as col = col + 1, using the
      // operator's first character.
      if (atOp("+=") || atOp("-=") || atOp("*=") || atOp("/="))
        op = next().text;
      else
        expectOp("=");
      ExprP v = expr();
      if (op != "=") {
        ExprP c = mk(Expr::Column, line);
        c->name = col;
        ExprP b = mk(Expr::Binary, line);
        b->op = op.substr(0, 1);
        b->args = {c, v};
        v = b;
      }
      // Only the last part of a qualified column name is kept as the key.
      s->sets.emplace_back(col.back(), v);
    } while (acceptOp(","));
    fromAndWhere(*s);
    return s;
  }

  // The optional FROM and WHERE that end an UPDATE or a DELETE.
  void fromAndWhere(Stmt& s) {
    if (accept("from")) {
      // FROM creates a Select to hold the tables; a WHERE without FROM creates one too, so the
      // condition always lives on select.
      s.select = std::make_shared<Select>();
      fromClause(s.select->from);
    }
    if (accept("where")) {
      if (at("current")) unsupported("WHERE CURRENT OF");
      if (!s.select) s.select = std::make_shared<Select>();
      s.select->where = expr();
    }
  }

  StmtP deleteStmt() {
    int line = next().line;
    StmtP s = mkStmt(Stmt::Delete, line);
    if (at("top")) unsupported("DELETE TOP");
    accept("from");
    s->object = multiName();
    tableHints();
    // DELETE FROM t x takes x as the alias unless WHERE follows.
    if (isName(peek()) && !at("where")) s->alias = name();
    fromAndWhere(*s);
    return s;
  }

  StmtP declareStmt() {
    int line = next().line;
    StmtP s = mkStmt(Stmt::Declare, line);
    do {
      const Token& t = next();
      DeclItem d;
      // DECLARE name CURSOR [options] FOR select returns at once, so a cursor cannot share its
      // DECLARE with variables.
      if (t.kind == Tok::Ident && !kReserved.count(lowerName(t.text)) && at("cursor")) {
        next();
        d.cursor = true;
        d.name = lowerName(t.text);
        // Options are read until FOR; scroll, dynamic and keyset are rejected.
        while (!at("for")) {
          std::string opt = lowerName(anyWord());
          if (opt == "scroll" || opt == "dynamic" || opt == "keyset")
            unsupported("scrollable cursors");
        }
        expect("for");
        d.cursorQuery = select();
        if (at("for") && at("update", 1)) unsupported("cursors FOR UPDATE");
        s->decls.push_back(std::move(d));
        return s;
      }
      if (t.kind != Tok::Var) syntaxError(t);
      accept("as");
      if (at("table")) unsupported("table variables");
      if (at("cursor")) unsupported("cursor variables");
      d.type = dataType();
      if (acceptOp("=")) d.init = expr();
      // The slot is created after the initializer is parsed, so an initializer naming its own
      // variable fails with error 137.
      d.slot = declareVar(t.text, d.type);
      s->decls.push_back(std::move(d));
    } while (acceptOp(","));
    return s;
  }

  StmtP setStmt() {
    int line = next().line;
    const Token& t = peek();
    if (t.kind == Tok::Var) {
      next();
      StmtP s = mkStmt(Stmt::SetVar, line);
      s->slot = varSlot(t.text);
      std::string op = "=";
      if (atOp("+=") || atOp("-=") || atOp("*=") || atOp("/="))
        op = next().text;
      else
        expectOp("=");
      if (at("cursor")) unsupported("cursor variables");
      s->expr = expr();
      if (op != "=") {
        ExprP v = mk(Expr::Var, line);
        v->slot = s->slot;
        ExprP b = mk(Expr::Binary, line);
        b->op = op.substr(0, 1);
        b->args = {v, s->expr};
        s->expr = b;
      }
      return s;
    }
    StmtP s = mkStmt(Stmt::SetOption, line);
    s->name = lowerName(anyWord());
    if (s->name == "identity_insert") unsupported("SET IDENTITY_INSERT");
    if (s->name == "transaction") {
      // Every level reads committed rows without waiting: the engine's one behaviour.
      for (const char* w : {"isolation", "level"}) expect(w);
      static const char* levels[] = {"read uncommitted", "read committed", "repeatable read",
                                     "snapshot", "serializable"};
      std::string level = lowerName(anyWord());
      // Two-word levels are joined so they compare against the list above.
      if (level == "read" || level == "repeatable") level += " " + lowerName(anyWord());
      if (std::find(std::begin(levels), std::end(levels), level) == std::end(levels))
        syntaxError(peek());
      s->name = "transaction isolation level";
      s->value = level;
      return s;
    }
    while (acceptOp(",")) anyWord();  // SET ANSI_NULLS, QUOTED_IDENTIFIER ON
    const Token& v = peek();
    if (v.kind == Tok::Literal) {
      // A numeric option value goes through literalInt and is recorded as structural; a leading
      // minus takes the branch below.
      s->value = std::to_string(literalInt());
    } else if (atOp("-")) {
      s->value = std::to_string(literalInt());
    } else {
      s->value = lowerName(anyWord());
    }
    return s;
  }

  StmtP execStmt() {
    int line = next().line;
    // EXEC (expr) runs the string as dynamic SQL.
    if (atOp("(")) {
      next();
      StmtP s = mkStmt(Stmt::ExecDynamic, line);
      s->expr = expr();
      expectOp(")");
      return s;
    }
    StmtP s = mkStmt(Stmt::Exec, line);
    // EXEC @ret = proc stores the return-value variable's slot.
    if (peek().kind == Tok::Var && atOp("=", 1)) {
      s->slot = varSlot(next().text);
      next();
    }
    if (peek().kind == Tok::Var) unsupported("EXEC of a procedure named by a variable");
    s->object = multiName();
    // sp_executesql becomes dynamic SQL with its first argument as the text.
    if (lowerName(s->object.back()) == "sp_executesql") {
      StmtP d = mkStmt(Stmt::ExecDynamic, line);
      d->expr = expr();
      if (acceptOp(",")) unsupported("sp_executesql with parameters");
      return d;
    }
    // No arguments when the next token ends the statement.
    if (isEndOfStatement()) return s;
    do {
      ExecArg a;
      if (peek().kind == Tok::Var && atOp("=", 1)) {
        a.name = next().text;
        next();
      }
      if (at("default")) {
        next();
      } else {
        a.value = expr();
      }
      if (at("out") || at("output")) {
        next();
        a.output = true;
        // OUTPUT requires the argument to be a variable; its slot is kept in outSlot.
        if (!a.value || a.value->kind != Expr::Var) syntaxError(peek());
        a.outSlot = a.value->slot;
      }
      s->execArgs.push_back(std::move(a));
    } while (acceptOp(","));
    if (at("with") && at("recompile", 1)) {
      next();
      next();
    }
    return s;
  }

  bool isEndOfStatement() {
    const Token& t = peek();
    if (t.kind == Tok::End || atOp(";")) return true;
    if (t.kind == Tok::Ident) {
      std::string l = lowerName(t.text);
      // A reserved word ends the argument list, except NULL, DEFAULT and CASE, which can start an
      // argument.
      return kReserved.count(l) > 0 && l != "null" && l != "default" && l != "case";
    }
    return false;
  }

  std::string restOfText(size_t fromToken) {
    // The rest of the batch from that token on, used as the stored text of a definition.
    size_t b = toks_[fromToken].begin;
    return std::string(text_.substr(b));
  }

  std::string exprText(size_t fromTok) {
    // Source text from the first token to the last one consumed, keeping the user's spelling; at
    // least one token must have been consumed since fromTok.
    size_t b = toks_[fromTok].begin;
    size_t e = toks_[p_ - 1].end;
    return std::string(text_.substr(b, e - b));
  }

  StmtP createStmt(bool alter) {
    size_t startTok = p_;
    int line = next().line;
    // Every CREATE or ALTER sets cacheByText on the unit.
    unit_->cacheByText = true;
    // CREATE OR must be followed by ALTER.
    accept("or") && (expect("alter"), true);
    bool unique = false;
    if (accept("unique")) unique = true;
    accept("clustered") || accept("nonclustered");
    std::string what = lowerName(anyWord());
    if (what == "proc" || what == "procedure") {
      StmtP s = mkStmt(Stmt::CreateProc, line);
      // unique is reused to mark ALTER for procedures, functions, views and triggers.
      s->unique = alter;
      s->object = multiName();
      s->text = restOfText(startTok);
      bool paren = acceptOp("(");
      while (peek().kind == Tok::Var) {
        ProcParam pp;
        pp.name = next().text;
        accept("as");
        pp.type = dataType();
        if (acceptOp("=")) {
          pp.hasDefault = true;
          // A default is a unary expression, so signed constants such as -1 are accepted.
          pp.defaultValue = unary();
        }
        if (at("out") || at("output")) {
          next();
          pp.output = true;
        }
        if (at("readonly")) unsupported("READONLY parameters");
        // Parameters are declared as batch variables so the body resolves them by slot.
        pp.slot = declareVar(pp.name, pp.type);
        s->params.push_back(std::move(pp));
        if (!acceptOp(",")) break;
      }
      if (paren) expectOp(")");
      if (accept("with")) {
        do anyWord();
        while (acceptOp(","));
      }
      expect("as");
      StmtP body = mkStmt(Stmt::Block, peek().line);
      // The procedure body runs to the end of the batch: every statement after AS belongs to it.
      while (peek().kind != Tok::End) {
        StmtP c = statement();
        if (c) body->body.push_back(c);
      }
      s->body.push_back(body);
      unit_->definition = s;
      return s;
    }
    if (what == "function") {
      StmtP s = mkStmt(Stmt::CreateFunction, line);
      s->unique = alter;
      s->object = multiName();
      s->text = restOfText(startTok);
      expectOp("(");
      while (peek().kind == Tok::Var) {
        ProcParam pp;
        pp.name = next().text;
        accept("as");
        pp.type = dataType();
        if (acceptOp("=")) {
          pp.hasDefault = true;
          pp.defaultValue = unary();
        }
        pp.slot = declareVar(pp.name, pp.type);
        s->params.push_back(std::move(pp));
        if (!acceptOp(",")) break;
      }
      expectOp(")");
      expect("returns");
      if (accept("table")) {
        s->returnsTable = true;
      } else {
        // RETURNS @t TABLE is rejected as a multi-statement table-valued function.
        if (peek().kind == Tok::Var) unsupported("multi-statement table-valued functions");
        s->returnType = dataType();
      }
      if (accept("with")) {
        do anyWord();
        while (acceptOp(","));
      }
      expect("as");
      if (s->returnsTable) {
        // An inline table-valued function is RETURN followed by a SELECT, optionally in
        // parentheses.
        expect("return");
        bool paren = acceptOp("(");
        s->select = select();
        if (paren) expectOp(")");
      } else {
        StmtP body = requiredStatement();
        s->body.push_back(body);
      }
      unit_->definition = s;
      return s;
    }
    if (what == "view") {
      StmtP s = mkStmt(Stmt::CreateView, line);
      s->unique = alter;
      s->object = multiName();
      s->text = restOfText(startTok);
      if (atOp("(")) unsupported("view column lists");
      if (accept("with")) anyWord();
      expect("as");
      s->select = select();
      unit_->definition = s;
      return s;
    }
    if (what == "trigger") {
      StmtP s = mkStmt(Stmt::CreateTrigger, line);
      s->unique = alter;
      s->object = multiName();
      s->text = restOfText(startTok);
      expect("on");
      s->columns = multiName();  // the table
      // FOR and AFTER both mean an after trigger; event names are concatenated into triggerEvents,
      // and only INSERT is accepted.
      if (!(accept("for") || accept("after"))) unsupported("INSTEAD OF triggers");
      do {
        std::string ev = lowerName(anyWord());
        if (ev != "insert") unsupported("triggers for " + upperCase(ev));
        s->triggerEvents += ev;
      } while (acceptOp(","));
      // NOT FOR REPLICATION is read and ignored.
      if (accept("not")) expect("for"), anyWord();
      expect("as");
      StmtP body = mkStmt(Stmt::Block, peek().line);
      while (peek().kind != Tok::End) {
        StmtP c = statement();
        if (c) body->body.push_back(c);
      }
      s->body.push_back(body);
      unit_->definition = s;
      return s;
    }
    // Of the objects handled below, only TABLE may be altered.
    if (alter && what != "table") unsupported("ALTER " + upperCase(what));
    if (what == "database") {
      StmtP s = mkStmt(Stmt::CreateDatabase, line);
      s->name = anyWord();
      return s;
    }
    if (what == "index") {
      StmtP s = mkStmt(Stmt::CreateIndex, line);
      s->unique = unique;
      s->name = anyWord();
      expect("on");
      s->object = multiName();
      expectOp("(");
      do {
        s->columns.push_back(name());
        // Sort directions in index keys are read and dropped.
        accept("asc") || accept("desc");
      } while (acceptOp(","));
      expectOp(")");
      if (at("include")) {
        next();
        expectOp("(");
        do name();
        while (acceptOp(","));
        expectOp(")");
      }
      indexOptions();
      return s;
    }
    if (what == "table") {
      if (alter) return alterTable(line);
      StmtP s = mkStmt(Stmt::CreateTable, line);
      s->object = multiName();
      expectOp("(");
      do {
        if (at("constraint") || at("primary") || at("unique")) {
          s->constraints.push_back(tableConstraint());
        } else if (at("foreign") || at("check")) {
          unsupported("FOREIGN KEY and CHECK constraints");
        } else {
          s->columnSpecs.push_back(columnSpec());
        }
      } while (acceptOp(","));
      expectOp(")");
      indexOptions();
      return s;
    }
    unsupported("CREATE " + upperCase(what));
  }

  void indexOptions() {
    for (;;) {
      // Skips ON filegroup, WITH (...) options and TEXTIMAGE_ON filegroup in any order and number.
      if (at("on") && (peek(1).kind == Tok::Quoted || peek(1).kind == Tok::Ident)) {
        next();
        next();
        continue;
      }
      if (at("with") && atOp("(", 1)) {
        tableHints();
        continue;
      }
      if (at("textimage_on")) {
        next();
        next();
        continue;
      }
      break;
    }
  }

  ConstraintSpec tableConstraint() {
    ConstraintSpec c;
    // A constraint name is optional; FOREIGN KEY, CHECK and named DEFAULT constraints are
    // rejected.
    if (accept("constraint")) c.name = name();
    if (accept("primary")) {
      expect("key");
      c.primaryKey = true;
    } else if (accept("unique")) {
    } else if (at("foreign") || at("check") || at("default")) {
      unsupported("FOREIGN KEY, CHECK and named DEFAULT constraints");
    } else {
      syntaxError(peek());
    }
    accept("clustered") || accept("nonclustered");
    expectOp("(");
    do {
      c.columns.push_back(name());
      accept("asc") || accept("desc");
    } while (acceptOp(","));
    expectOp(")");
    indexOptions();
    return c;
  }

  ColumnSpec columnSpec() {
    ColumnSpec c;
    c.name = name();
    if (accept("as")) {
      size_t b = p_;
      expr();
      // A computed column keeps its expression as source text rather than as a tree.
      c.computed = exprText(b);
      // PERSISTED is accepted and ignored.
      if (accept("persisted")) {
      }
      return c;
    }
    c.type = dataType();
    for (;;) {
      if (accept("collate")) {
        anyWord();
      } else if (accept("identity")) {
        // An identity column is never nullable; IDENTITY(seed, increment) accepts only an
        // increment of 1.
        c.identity = true;
        c.nullable = false;
        if (acceptOp("(")) {
          c.seed = literalInt();
          expectOp(",");
          if (literalInt() != 1) unsupported("IDENTITY increments other than 1");
          expectOp(")");
        }
      } else if (at("not") && at("null", 1)) {
        next();
        next();
        c.nullable = false;
      } else if (accept("null")) {
        c.explicitNull = true;
      } else if (at("default") || (at("constraint") && at("default", 2))) {
        // CONSTRAINT name DEFAULT expr: the constraint name is read and dropped, and the default
        // is kept as source text.
        if (accept("constraint")) name();
        next();
        size_t b = p_;
        expr();
        c.defaultExpr = exprText(b);
      } else if (at("primary") || at("unique") ||
                 (at("constraint") && (at("primary", 2) || at("unique", 2)))) {
        if (accept("constraint")) c.constraintName = name();
        if (accept("primary")) {
          expect("key");
          c.primaryKey = true;
          c.nullable = false;
        } else {
          // Consumes UNIQUE.
          next();
          c.unique = true;
        }
        accept("clustered") || accept("nonclustered");
        indexOptions();
      } else if (at("references") || at("check") || at("foreign")) {
        unsupported("FOREIGN KEY and CHECK constraints");
      } else if (at("rowguidcol") || at("sparse")) {
        next();
      } else {
        break;
      }
    }
    return c;
  }

  StmtP alterTable(int line) {
    StmtP s = mkStmt(Stmt::AlterTable, line);
    s->object = multiName();
    if (accept("add")) {
      s->alterAction = "add";
      do {
        if (at("constraint") || at("primary") || at("unique")) {
          s->constraints.push_back(tableConstraint());
        } else {
          s->columnSpecs.push_back(columnSpec());
        }
      } while (acceptOp(","));
      return s;
    }
    if (accept("alter")) {
      expect("column");
      s->alterAction = "alter";
      s->columnSpecs.push_back(columnSpec());
      return s;
    }
    if (accept("drop")) {
      if (accept("constraint")) {
        s->alterAction = "dropconstraint";
        s->name = name();
        return s;
      }
      if (accept("column")) {
        s->alterAction = "dropcolumn";
        s->name = name();
        return s;
      }
    }
    unsupported("this form of ALTER TABLE");
  }

  StmtP dropStmt() {
    int line = next().line;
    StmtP s = mkStmt(Stmt::Drop, line);
    unit_->cacheByText = true;
    std::string what = lowerName(anyWord());
    // PROC is normalized to procedure, so callers see one spelling.
    if (what == "proc") what = "procedure";
    if (what != "table" && what != "procedure" && what != "view" && what != "trigger" &&
        what != "function" && what != "index")
      unsupported("DROP " + upperCase(what));
    s->name = what;
    if (at("if") && at("exists", 1)) {
      next();
      next();
      s->ifExists = true;
    }
    s->object = multiName();
    // DROP INDEX i ON t puts the table name in columns.
    if (what == "index" && accept("on")) {
      s->columns = multiName();
    }
    if (acceptOp(",")) unsupported("DROP of several objects at once");
    return s;
  }
};

}  // namespace

std::shared_ptr<Unit> parse(const Lexed& lexed, std::string_view text) {
  // Each call builds a fresh Parser and Unit; lexed and text must be the same batch, since tokens
  // index into text.
  Parser p(lexed, text);
  return p.run();
}

}  // namespace localdb
