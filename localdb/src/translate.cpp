// Translation of T-SQL expressions and statements into SQLite SQL. Every expression gets its
// T-SQL type, which decides conversions, string concatenation and the types of result columns.
#include <cstring>

#include "engine.h"

namespace localdb {

namespace {

// Joins a multi-part name with dots for error messages and quotes nothing: {db, dbo, t} gives
// db.dbo.t.
std::string joinName(const std::vector<std::string>& parts) {
  std::string r;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r += ".";
    r += parts[i];
  }
  return r;
}

// Names compare case-insensitively, because both sides go through lowerName before the equality
// test.
bool eq(std::string_view a, std::string_view b) { return lowerName(a) == lowerName(b); }

SqlType typeInt() { return SqlType::of(Type::Int); }

// "_1", "_2", ...: the column names of a query whose columns are taken by position.
std::string positionalName(size_t n) {
  // The result is already a quoted identifier: positionalName(2) gives _2 inside double quotes,
  // ready to follow AS or a table alias.
  std::string s = "\"_";
  s += std::to_string(n);
  s += '"';
  return s;
}

}  // namespace

// Appends p to the statement's parameter list and returns its placeholder. The number is taken
// after push_back, so the first parameter is ?1 and each placeholder equals its index in params
// plus one.
std::string Translator::addParam(Param p) {
  params.push_back(std::move(p));
  std::string s = "?";
  s += std::to_string(params.size());
  return s;
}

// Writes literal number index straight into the SQL text; this is used when inlineLiterals is set,
// instead of binding a parameter. Text goes through quoteText, NULL stays NULL, and every type
// without its own case falls to the default branch and is written as its integer value.
std::string Translator::literalSql(int index) {
  const Value& v = inlineLiterals->literals[static_cast<size_t>(index)];
  switch (v.type()) {
    case Type::NVarChar:
      return quoteText(v.asText());
    case Type::Null:
      return "NULL";
    case Type::Numeric: {
      static const char hex[] = "0123456789ABCDEF";
      std::string sql = "X'";
      // A decimal literal becomes a blob literal of its decimalKey bytes, two hex digits per byte
      // with the high nibble first, so a byte 0x2A is written as 2A.
      for (unsigned char c : decimalKey(v.asDecimal())) {
        sql += hex[c >> 4];
        sql += hex[c & 15];
      }
      return sql + "'";
    }
    case Type::Float: {
      char buf[40];
      // %.17g gives enough digits for a double to read back unchanged. When the text has no point
      // or exponent, as with 3 for 3.0, .0 is appended so SQLite reads a REAL rather than an
      // INTEGER.
      std::snprintf(buf, sizeof buf, "%.17g", v.asFloat());
      std::string s = buf;
      if (s.find_first_of(".eE") == std::string::npos) s += ".0";
      return s;
    }
    default:
      return std::to_string(v.asInt());
  }
}

// Returns x unchanged but retyped as to when the value needs no work. Otherwise it wraps x in
// tsql_conv with the source type code and scale, the full target type, the store flag and the
// CONVERT style. A style of zero or more always forces the call. A Null on either side counts as
// the same, and a Null target keeps the source's type.
Translator::Tx Translator::convertTo(const Tx& x, const SqlType& to, bool store, int style) {
  const SqlType& from = x.type;
  bool same = false;
  if (from.base == Type::Null || to.base == Type::Null) {
    same = true;
  } else if (from.base == to.base) {
    switch (to.base) {
      case Type::NVarChar:
        // Text passes through only into a non-fixed target that is unbounded or at least as long
        // as a known source length. nvarchar(10) into nvarchar(20) is left as is, while
        // nvarchar(30) into nvarchar(20) goes through tsql_conv.
        same = (to.length < 0 || (from.length > 0 && from.length <= to.length)) && !to.fixed;
        break;
      case Type::Numeric:
        // A decimal holds its exact value at any scale: only a store rounds, and a narrower
        // type is checked for overflow.
        same = from.scale <= to.scale && !store &&
               decimalPrecision(from) - from.scale <= decimalPrecision(to) - to.scale;
        break;
      case Type::Int:
        // Types sharing the base Int pass through only under the same name, so differently named
        // integer types are still converted.
        same = from.typeName() == to.typeName();
        break;
      default:
        same = true;
    }
  } else if ((from.base == Type::Int || from.base == Type::Bit) && to.base == Type::BigInt) {
    same = true;
  }
  if (same && style < 0) return {x.sql, to.base == Type::Null ? from : to};
  std::string sql = "tsql_conv(" + x.sql + "," + std::to_string(typeCode(from.base)) + "," +
                    std::to_string(from.scale) + "," + std::to_string(typeCode(to.base)) + "," +
                    std::to_string(to.length) + "," + std::to_string(to.precision) + "," +
                    std::to_string(to.scale) + "," + (to.fixed ? "1" : "0") + "," +
                    (store ? "1" : "0") + "," + std::to_string(style) + ")";
  return {sql, to};
}

// Builds a Bit-typed comparison. A text operand facing a non-text, non-Null operand is first
// converted to the other side's type, and then a decimal facing another number is aligned. When
// either side is still text, the right operand carries COLLATE TSQL, and SQLite applies that
// collation to the whole comparison.
Translator::Tx Translator::compare(const std::string& op, Tx a, Tx b) {
  Type ta = a.type.base, tb = b.type.base;
  if (ta == Type::NVarChar && tb != Type::NVarChar && tb != Type::Null) {
    a = convertTo(a, b.type, false);
  } else if (tb == Type::NVarChar && ta != Type::NVarChar && ta != Type::Null) {
    b = convertTo(b, a.type, false);
  }
  alignNumbers(a, b);
  std::string rhs = b.sql;
  if (a.type.base == Type::NVarChar || b.type.base == Type::NVarChar)
    rhs = "(" + b.sql + ") COLLATE TSQL";
  return {"(" + a.sql + " " + op + " " + rhs + ")", SqlType::of(Type::Bit)};
}

// SQLite holds a decimal as a BLOB: met by another number it is compared, or computed, as the
// type of the higher precedence (an integer becomes a decimal, a decimal a float).
void Translator::alignNumbers(Tx& a, Tx& b) {
  // Nothing changes unless exactly one side is Numeric and neither side is Null. An integer
  // partner becomes numeric with its decimalPrecision digits and scale 0. A Float or DateTime
  // partner instead turns the decimal into a Float, and any other partner type is left alone.
  const Type ta = a.type.base, tb = b.type.base;
  if ((ta == Type::Numeric) == (tb == Type::Numeric) || ta == Type::Null || tb == Type::Null)
    return;
  Tx& other = ta == Type::Numeric ? b : a;
  Tx& dec = ta == Type::Numeric ? a : b;
  if (other.type.isInteger())
    other = convertTo(other, makeType("numeric", decimalPrecision(other.type), 0), false);
  else if (other.type.base == Type::Float || other.type.base == Type::DateTime)
    dec = convertTo(dec, SqlType::of(Type::Float), false);
}

// Resolves a possibly qualified column name by walking the scopes from the innermost outward, and
// the first scope with a match wins. Within one scope, an unqualified name found in two tables
// raises 209. The result is the quoted column, prefixed by its table's sqlAlias when it has one,
// with the column's type.
Translator::Tx Translator::column(const Expr& e, const Scope* scope) {
  const std::string& col = e.name.back();
  std::string qual = e.name.size() >= 2 ? e.name[e.name.size() - 2] : std::string();
  for (const Scope* s = scope; s; s = s->parent) {
    const ScopeTable* found = nullptr;
    const std::pair<std::string, SqlType>* fc = nullptr;
    for (const ScopeTable& t : s->tables) {
      // With a qualifier, only tables whose alias matches it are searched.
      if (!qual.empty() && !eq(t.alias, qual)) continue;
      for (const auto& c : t.columns) {
        if (eq(c.first, col)) {
          if (found && qual.empty()) raise(209, "Ambiguous column name '" + col + "'.", 16);
          found = &t;
          fc = &c;
        }
      }
    }
    if (found)
      return {found->sqlAlias.empty() ? quoteIdent(fc->first)
                                      : found->sqlAlias + "." + quoteIdent(fc->first),
              fc->second};
    // A qualifier naming a table of this scope stops the search here even though the column was
    // absent there. As a result, t.x never binds to an outer table also called t.
    if (!qual.empty()) {
      bool tableKnown = false;
      for (const ScopeTable& t : s->tables)
        if (eq(t.alias, qual)) tableKnown = true;
      if (tableKnown) break;
    }
  }
  // After the walk, a qualifier unknown in every scope raises 4104; a known qualifier or a bare
  // name raises 207.
  if (!qual.empty()) {
    bool anyTable = false;
    for (const Scope* s = scope; s; s = s->parent)
      for (const ScopeTable& t : s->tables)
        if (eq(t.alias, qual)) anyTable = true;
    if (!anyTable)
      raise(4104, "The multi-part identifier \"" + joinName(e.name) + "\" could not be bound.", 16);
  }
  raise(207, "Invalid column name '" + col + "'.", 16);
}

Translator::Tx Translator::expr(const Expr& e, const Scope* scope) {
  switch (e.kind) {
    case Expr::Literal: {
      // An ordinal literal carries its number in literal itself and is written as plain integer
      // text.
      if (e.op == "#ordinal") return {std::to_string(e.literal), typeInt()};
      SqlType t = f_.code.lexed->literalTypes[static_cast<size_t>(e.literal)];
      // With inlineLiterals set, the value goes into the SQL text; otherwise it is bound as a
      // Literal parameter by its index.
      if (inlineLiterals) return {literalSql(e.literal), t};
      Param p;
      p.kind = Param::Literal;
      p.index = e.literal;
      return {addParam(p), t};
    }
    // A bare NULL has base Null but the name int, so it acts as int wherever it is not converted.
    case Expr::Null: {
      SqlType t;
      t.base = Type::Null;
      t.name = "int";
      return {"NULL", t};
    }
    case Expr::Var: {
      // Inside an inline function, parameters are replaced by the SQL of the arguments. A slot
      // with empty substitution SQL is a variable that was not a parameter, and it raises 137. The
      // substitution is parenthesized so operator precedence cannot split it.
      if (substitutions) {
        const Tx& sub = substitutions->at(static_cast<size_t>(e.slot));
        if (sub.sql.empty())
          raise(137,
                "Must declare the scalar variable \"" +
                    f_.code.unit->vars[static_cast<size_t>(e.slot)].name + "\".",
                15);
        return {"(" + sub.sql + ")", sub.type};
      }
      // Outside an inline function, the variable is bound as a parameter by its slot and typed by
      // its declaration.
      Param p;
      p.kind = Param::Var;
      p.index = e.slot;
      return {addParam(p), f_.code.unit->vars[static_cast<size_t>(e.slot)].type};
    }
    case Expr::SysVar: {
      Param p;
      p.kind = Param::SysVar;
      p.name = e.op;
      // System variables are bound as parameters. Most are int, @@identity is numeric(38,0) and
      // three are text, while a name outside these lists raises 40000.
      SqlType t = typeInt();
      if (e.op == "@@identity")
        t = makeType("numeric", 38, 0);
      else if (e.op == "@@version" || e.op == "@@servername" || e.op == "@@language")
        t = SqlType::of(Type::NVarChar);
      else if (e.op != "@@rowcount" && e.op != "@@error" && e.op != "@@trancount" &&
               e.op != "@@spid" && e.op != "@@fetch_status" && e.op != "@@datefirst" &&
               e.op != "@@nestlevel" && e.op != "@@procid" && e.op != "@@lock_timeout")
        raise(40000, "localdb does not support " + e.op + ".");
      return {addParam(p), t};
    }
    case Expr::Column:
      return column(e, scope);
    case Expr::Unary: {
      Tx a = expr(*e.args[0], scope);
      if (e.op == "not") return {"(NOT " + a.sql + ")", SqlType::of(Type::Bit)};
      if (e.op == "~") return {"(~" + a.sql + ")", a.type};
      // Negating text first converts it to int. A decimal is negated by tsql_decop, because SQLite
      // holds it as a blob; other types use SQL's minus.
      if (a.type.base == Type::NVarChar) a = convertTo(a, SqlType::of(Type::Int), false);
      if (a.type.base == Type::Numeric) return {"tsql_decop('n',0," + a.sql + ",0,0)", a.type};
      return {"(-" + a.sql + ")", a.type};
    }
    case Expr::Binary: {
      // AND and OR involve no type work: both operands are translated as they are, and the result
      // is Bit.
      if (e.op == "and" || e.op == "or")
        return {"(" + expr(*e.args[0], scope).sql + (e.op == "and" ? " AND " : " OR ") +
                    expr(*e.args[1], scope).sql + ")",
                SqlType::of(Type::Bit)};
      Tx a = expr(*e.args[0], scope);
      Tx b = expr(*e.args[1], scope);
      if (e.op == "=" || e.op == "<>" || e.op == "<" || e.op == ">" || e.op == "<=" || e.op == ">=")
        return compare(e.op == "<>" ? "<>" : e.op, a, b);
      Type ta = a.type.base, tb = b.type.base;
      bool textA = ta == Type::NVarChar, textB = tb == Type::NVarChar;
      // + joins strings when both operands are text or Null and at least one is text. The lengths
      // add up, so nvarchar(3) + nvarchar(4) gives nvarchar(7), and the length becomes -1 when
      // either length is -1.
      if (e.op == "+" && (textA || ta == Type::Null) && (textB || tb == Type::Null) &&
          (textA || textB)) {
        SqlType t = SqlType::of(Type::NVarChar);
        t.length = (a.type.length < 0 || b.type.length < 0) ? -1 : a.type.length + b.type.length;
        return {"(" + a.sql + " || " + b.sql + ")", t};
      }
      // A text operand takes the type of the number it meets, as SQL Server converts it.
      if (textA && !textB)
        a = convertTo(a, tb == Type::Null ? SqlType::of(Type::Int) : b.type, false);
      if (textB && !textA)
        b = convertTo(b, ta == Type::Null ? SqlType::of(Type::Int) : a.type, false);
      // The result type follows type precedence. An operation over Nulls only gives int, and Bit
      // survives only for &, | and ^, so 1 + a bit value is int.
      SqlType t = resultOfPrecedence(a.type, b.type);
      if (t.base == Type::Null) t = typeInt();
      if (t.base == Type::Bit && e.op != "&" && e.op != "|" && e.op != "^") t = typeInt();
      const bool arithmetic =
          e.op == "+" || e.op == "-" || e.op == "*" || e.op == "/" || e.op == "%";
      // Decimal arithmetic runs in tsql_decop, with the precision and scale that decimalResult
      // derives for the operator.
      if (t.base == Type::Numeric && arithmetic) {
        t = decimalResult(e.op[0], a.type, b.type);
        return {"tsql_decop('" + e.op + "'," + a.sql + "," + b.sql + "," +
                    std::to_string(t.precision) + "," + std::to_string(t.scale) + ")",
                t};
      }
      if (t.isInteger()) t.precision = 0;  // no longer a constant's digits
      alignNumbers(a, b);
      // Division and modulo go to tsql_div and tsql_mod rather than to SQLite's own operators.
      if (e.op == "/") return {"tsql_div(" + a.sql + "," + b.sql + ")", t};
      if (e.op == "%") return {"tsql_mod(" + a.sql + "," + b.sql + ")", t};
      // SQLite has no ^ operator, so XOR is built as (a|b)-(a&b). For example, 5 ^ 3 gives 7 - 1 =
      // 6. Both operands appear twice in the text.
      if (e.op == "^") return {"((" + a.sql + "|" + b.sql + ")-(" + a.sql + "&" + b.sql + "))", t};
      // A datetime minus a datetime resets the result to the plain datetime type.
      if (t.base == Type::DateTime && e.op == "-" && ta == Type::DateTime && tb == Type::DateTime)
        t = SqlType::of(Type::DateTime);
      return {"(" + a.sql + " " + e.op + " " + b.sql + ")", t};
    }
    case Expr::Func:
      return func(e, scope);
    case Expr::Case: {
      std::string sql = "CASE";
      // In a simple CASE, the first argument is the subject. The WHEN/THEN pairs follow, and an
      // ELSE, when present, is the last argument.
      size_t i = 0;
      Tx subject;
      if (e.simpleCase) {
        subject = expr(*e.args[0], scope);
        i = 1;
      }
      std::vector<Tx> results;
      size_t end = e.args.size() - (e.hasElse ? 1 : 0);
      std::vector<Tx> whens;
      for (; i + 1 < end + 1 && i < end; i += 2) {
        Tx w = expr(*e.args[i], scope);
        // In a simple CASE, a WHEN value of a different base is converted to the subject's type
        // when one of the two is text and neither is Null.
        if (e.simpleCase && w.type.base != subject.type.base && subject.type.base != Type::Null &&
            w.type.base != Type::Null &&
            (subject.type.base == Type::NVarChar || w.type.base == Type::NVarChar))
          w = convertTo(w, subject.type, false);
        whens.push_back(w);
        results.push_back(expr(*e.args[i + 1], scope));
      }
      if (e.simpleCase) {
        // Twice: a decimal among the values makes the subject one, and then every value.
        for (int pass = 0; pass < 2; ++pass)
          for (Tx& w : whens) alignNumbers(subject, w);
        // A text subject carries COLLATE TSQL, which then governs each WHEN comparison.
        if (subject.type.base == Type::NVarChar) subject.sql = "(" + subject.sql + ") COLLATE TSQL";
        sql += " " + subject.sql;
      }
      if (e.hasElse) results.push_back(expr(*e.args.back(), scope));
      SqlType t;
      t.base = Type::Null;
      // The result type folds precedence over every THEN and ELSE result, skipping Nulls and
      // falling back to int. Each result is then converted to it, so all branches return one type.
      for (const Tx& r : results) t = t.base == Type::Null ? r.type : resultOfPrecedence(t, r.type);
      if (t.base == Type::Null) t = typeInt();
      for (size_t k = 0; k < whens.size(); ++k)
        sql += " WHEN " + whens[k].sql + " THEN " + convertTo(results[k], t, false).sql;
      if (e.hasElse) sql += " ELSE " + convertTo(results.back(), t, false).sql;
      return {sql + " END", t};
    }
    case Expr::Subquery: {
      std::vector<Column> cols;
      std::vector<SqlType> types;
      // The subquery is translated with forced aliases, so its single column is _1. The wrapper
      // reads at most two rows through LIMIT 2. A count above one raises 512 through tsql_raise,
      // one row yields its value through min, and no rows yield NULL.
      std::string sql = selectSql(*e.sub, scope, true, cols, types);
      if (types.size() != 1)
        raise(116,
              "Only one expression can be specified in the select list when the subquery is not "
              "introduced with EXISTS.",
              16);
      // SQL Server refuses a scalar subquery that yields more than one row (error 512).
      return {
          "(SELECT CASE WHEN count(*) > 1 THEN tsql_raise(512, 16, "
          "'Subquery returned more than 1 value. This is not permitted when the subquery "
          "follows =, !=, <, <= , >, >= or when the subquery is used as an expression.') "
          "ELSE min(\"_1\") END FROM (SELECT * FROM (" +
              sql + ") LIMIT 2))",
          types[0]};
    }
    case Expr::Exists: {
      std::vector<Column> cols;
      std::vector<SqlType> types;
      // EXISTS reads no columns, so the subquery keeps its own aliases.
      return {"(EXISTS (" + selectSql(*e.sub, scope, false, cols, types) + "))",
              SqlType::of(Type::Bit)};
    }
    case Expr::In: {
      Tx a = expr(*e.args[0], scope);
      std::vector<Tx> items;
      // List items are translated only when there is no subquery. A text item facing a non-text
      // left side is converted to that side's type, while a text left side leaves the item as it
      // is.
      for (size_t i = 1; i < e.args.size() && !e.sub; ++i) {
        Tx v = expr(*e.args[i], scope);
        if (v.type.base != a.type.base && v.type.base != Type::Null && a.type.base != Type::Null &&
            (v.type.base == Type::NVarChar || a.type.base == Type::NVarChar))
          v = convertTo(v, a.type.base == Type::NVarChar ? v.type : a.type, false);
        // A decimal item turns an integer left side into numeric with scale 0.
        if (v.type.base == Type::Numeric && a.type.isInteger())
          a = convertTo(a, makeType("numeric", decimalPrecision(a.type), 0), false);
        items.push_back(v);
      }
      std::string sub;
      if (e.sub) {
        std::vector<Column> cols;
        std::vector<SqlType> types;
        sub = selectSql(*e.sub, scope, true, cols, types);
        // A single-column subquery's column enters items as _1, so alignNumbers can convert it
        // like a list value.
        if (types.size() == 1) items.push_back({positionalName(1), types[0]});
      }
      for (int pass = 0; pass < 2; ++pass)
        for (Tx& v : items) alignNumbers(a, v);
      std::string lhs = a.type.base == Type::NVarChar ? "(" + a.sql + ") COLLATE TSQL" : a.sql;
      std::string sql = "(" + lhs + (e.negate ? " NOT IN (" : " IN (");
      if (e.sub) {
        // The subquery's column converted when it is an integer that meets a decimal.
        if (!items.empty() && items[0].sql != positionalName(1))
          sub = "SELECT " + items[0].sql + " FROM (" + sub + ")";
        sql += sub;
      } else {
        for (size_t i = 0; i < items.size(); ++i) sql += (i ? "," : "") + items[i].sql;
      }
      return {sql + "))", SqlType::of(Type::Bit)};
    }
    case Expr::Between: {
      Tx a = expr(*e.args[0], scope);
      Tx lo = expr(*e.args[1], scope), hi = expr(*e.args[2], scope);
      // BETWEEN becomes two comparisons, so a's SQL appears twice, and each bound gets compare's
      // conversions separately.
      Tx c1 = compare(">=", a, lo), c2 = compare("<=", a, hi);
      std::string sql = "(" + c1.sql + " AND " + c2.sql + ")";
      if (e.negate) sql = "(NOT " + sql + ")";
      return {sql, SqlType::of(Type::Bit)};
    }
    case Expr::Like: {
      Tx a = expr(*e.args[0], scope);
      Tx p = expr(*e.args[1], scope);
      if (a.type.base != Type::NVarChar) a = convertTo(a, SqlType::of(Type::NVarChar), false);
      // tsql_like takes the pattern first, then the value, then the optional escape. A non-text
      // value is converted to nvarchar beforehand.
      std::string sql = "tsql_like(" + p.sql + "," + a.sql;
      if (e.args.size() > 2) sql += "," + expr(*e.args[2], scope).sql;
      sql += ")";
      if (e.negate) sql = "(NOT " + sql + ")";
      return {sql, SqlType::of(Type::Bit)};
    }
    case Expr::IsNull: {
      Tx a = expr(*e.args[0], scope);
      return {"(" + a.sql + (e.negate ? " IS NOT NULL)" : " IS NULL)"), SqlType::of(Type::Bit)};
    }
    case Expr::Cast: {
      Tx a = expr(*e.args[0], scope);
      int style = -1;
      if (e.args.size() > 1) {
        const Expr& st = *e.args[1];
        // A CONVERT style must be a literal; its value is read as an integer from the lexed
        // literal table.
        if (st.kind != Expr::Literal)
          raise(40000, "localdb does not support a CONVERT style that is not a constant.");
        style = static_cast<int>(f_.code.lexed->literals[static_cast<size_t>(st.literal)].asInt());
      }
      SqlType to = e.castType;
      // Converting a datetime to text without a style uses style 0.
      if (to.base == Type::NVarChar && a.type.base == Type::DateTime && style < 0) style = 0;
      Tx r = convertTo(a, to, false, style);
      // convertTo can leave the SQL untouched although the bases differ, as with int into bigint
      // or a source typed Null. In that case the call is repeated with style 0, which forces
      // tsql_conv, so a CAST always yields a conversion call.
      if (r.sql == a.sql && a.type.base != to.base) r = convertTo(a, to, false, 0);
      return r;
    }
    case Expr::Star:
      raise(102, "Incorrect syntax near '*'.", 15);
    case Expr::Default:
      raise(156, "Incorrect syntax near the keyword 'DEFAULT'.", 15);
  }
  // Reached only for a kind that the switch does not return from.
  raise(102, "Incorrect syntax.", 15);
}

Translator::Tx Translator::func(const Expr& e, const Scope* scope) {
  const std::string& f = e.op;
  // arg translates argument i in the caller's scope; at() throws std::out_of_range for an index
  // past the end.
  auto arg = [&](size_t i) { return expr(*e.args.at(i), scope); };
  // need raises 174 when the argument count lies outside lo..hi.
  auto need = [&](size_t lo, size_t hi) {
    if (e.args.size() < lo || e.args.size() > hi)
      raise(174, "The " + f + " function requires " + std::to_string(lo) + " argument(s).", 15);
  };
  // unit is the date part name, taken from the first argument's op text and quoted as a string; it
  // is not evaluated as an expression.
  auto unit = [&]() { return quoteText(e.args.at(0)->op); };
  // A multi-part name other than object_id is a user-defined scalar function. The database is the
  // first part of a three-part name, or else the current one, and the object must exist with type
  // FN, otherwise 4121 is raised. The module is compiled only to check the argument count and take
  // the return type. The call itself goes to tsql_udf with the database, the function name and
  // each argument's SQL.
  if (e.name.size() > 1 && f != "object_id") {
    // A user-defined scalar function: dbo.f(...) or db.dbo.f(...), run by the interpreter.
    std::string db = e.name.size() >= 3 && !e.name[0].empty() ? e.name[0] : s_.currentDb();
    const ObjectDef* o = s_.catalog(db).object(e.name.back());
    if (!o || o->type != "FN")
      raise(4121,
            "Cannot find either column \"" + e.name[0] +
                "\" or the user-defined function or aggregate \"" + joinName(e.name) +
                "\", or the name is ambiguous.",
            16);
    Code code = s_.compileModule(o->definition);
    const Stmt& def = *code.unit->definition;
    if (e.args.size() > def.params.size())
      raise(8144, "Procedure or function " + o->name + " has too many arguments specified.");
    std::string sql = "tsql_udf(" + quoteText(db) + "," + quoteText(o->name);
    for (size_t i = 0; i < e.args.size(); ++i) sql += "," + arg(i).sql;
    return {sql + ")", def.returnType};
  }
  if (f == "quotename") {
    need(1, 2);
    Tx a = arg(0);
    // Wraps the text in brackets and doubles each ] inside it, so a]b becomes [a]]b].
    return {"('[' || replace(" + a.sql + ", ']', ']]') || ']')", SqlType::of(Type::NVarChar)};
  }
  if (f == "isnull") {
    need(2, 2);
    Tx a = arg(0), b = arg(1);
    // ISNULL takes the first argument's type unless that type is Null, and the fallback is
    // converted to that type.
    SqlType t = a.type.base == Type::Null ? b.type : a.type;
    return {"ifnull(" + a.sql + "," + convertTo(b, t, false).sql + ")", t};
  }
  if (f == "coalesce") {
    std::vector<Tx> xs;
    SqlType t;
    t.base = Type::Null;
    for (size_t i = 0; i < e.args.size(); ++i) {
      xs.push_back(arg(i));
      // COALESCE's type folds precedence over all arguments, and each argument is converted to it.
      t = t.base == Type::Null ? xs.back().type : resultOfPrecedence(t, xs.back().type);
    }
    std::string sql = "coalesce(";
    for (size_t i = 0; i < xs.size(); ++i) sql += (i ? "," : "") + convertTo(xs[i], t, false).sql;
    // SQLite's coalesce needs at least two arguments, so a single argument is padded with NULL.
    if (xs.size() == 1) sql += ",NULL";
    return {sql + ")", t};
  }
  if (f == "nullif") {
    need(2, 2);
    Tx a = arg(0), b = arg(1);
    return {"nullif(" + a.sql + "," + b.sql + ")", a.type};
  }
  if (f == "getdate" || f == "current_timestamp" || f == "sysdatetime" || f == "getutcdate")
    return {"tsql_getdate()", SqlType::of(Type::DateTime)};
  if (f == "datediff") {
    need(3, 3);
    return {"tsql_datediff(" + unit() + "," + arg(1).sql + "," + arg(2).sql + ")", typeInt()};
  }
  if (f == "dateadd") {
    need(3, 3);
    return {"tsql_dateadd(" + unit() + "," + arg(1).sql + "," + arg(2).sql + ")",
            SqlType::of(Type::DateTime)};
  }
  if (f == "datepart") {
    need(2, 2);
    return {"tsql_datepart(" + unit() + "," + arg(1).sql + ")", typeInt()};
  }
  if (f == "year" || f == "month" || f == "day") {
    need(1, 1);
    return {"tsql_datepart('" + f + "'," + arg(0).sql + ")", typeInt()};
  }
  // textArg converts a non-text, non-Null argument to nvarchar before a string function sees it.
  auto textArg = [&](size_t i) {
    Tx a = arg(i);
    if (a.type.base != Type::NVarChar && a.type.base != Type::Null)
      a = convertTo(a, SqlType::of(Type::NVarChar), false);
    return a;
  };
  SqlType text = SqlType::of(Type::NVarChar);
  // The comma operator runs need first and then yields the Tx.
  if (f == "len") return need(1, 1), Tx{"tsql_len(" + textArg(0).sql + ")", typeInt()};
  if (f == "ltrim" || f == "rtrim") {
    need(1, 1);
    Tx a = textArg(0);
    // The second argument ' ' makes SQLite trim only spaces, and the result keeps the argument's
    // type.
    return {f + "(" + a.sql + ",' ')", a.type};
  }
  if (f == "upper" || f == "lower") {
    need(1, 1);
    Tx a = textArg(0);
    return {"tsql_" + f + "(" + a.sql + ")", a.type};
  }
  if (f == "substring") {
    need(3, 3);
    return {"tsql_substring(" + textArg(0).sql + "," + arg(1).sql + "," + arg(2).sql + ")", text};
  }
  if (f == "left") {
    need(2, 2);
    // LEFT(s, n) is translated as SUBSTRING(s, 1, n).
    return {"tsql_substring(" + textArg(0).sql + ",1," + arg(1).sql + ")", text};
  }
  if (f == "right") {
    need(2, 2);
    return {"tsql_right(" + textArg(0).sql + "," + arg(1).sql + ")", text};
  }
  if (f == "replace") {
    need(3, 3);
    return {"replace(" + textArg(0).sql + "," + textArg(1).sql + "," + textArg(2).sql + ")", text};
  }
  if (f == "charindex") {
    need(2, 3);
    std::string sql = "tsql_charindex(" + textArg(0).sql + "," + textArg(1).sql;
    if (e.args.size() > 2) sql += "," + arg(2).sql;
    return {sql + ")", typeInt()};
  }
  if (f == "replicate")
    return need(2, 2), Tx{"tsql_replicate(" + textArg(0).sql + "," + arg(1).sql + ")", text};
  // SPACE(n) repeats a single space n times.
  if (f == "space") return need(1, 1), Tx{"tsql_replicate(' '," + arg(0).sql + ")", text};
  if (f == "round") {
    need(2, 3);
    Tx a = arg(0);
    // The truncate flag defaults to 0. A decimal also passes its precision to tsql_round, and the
    // result keeps the argument's type.
    std::string trunc = e.args.size() > 2 ? arg(2).sql : "0";
    std::string precision =
        a.type.base == Type::Numeric ? "," + std::to_string(decimalPrecision(a.type)) : "";
    return {"tsql_round(" + a.sql + "," + arg(1).sql + "," + trunc + precision + ")", a.type};
  }
  if (f == "abs") {
    need(1, 1);
    Tx a = arg(0);
    // A decimal's absolute value is taken by tsql_decop, as with negation, because SQLite holds
    // the decimal as a blob.
    if (a.type.base == Type::Numeric) return {"tsql_decop('a',0," + a.sql + ",0,0)", a.type};
    return {"abs(" + a.sql + ")", a.type};
  }
  if (f == "floor" || f == "ceiling") {
    need(1, 1);
    Tx a = arg(0);
    SqlType t = a.type;
    // FLOOR and CEILING of a decimal keep its precision but set the scale to 0.
    if (t.base == Type::Numeric) t.scale = 0;
    return {"tsql_" + f + "(" + a.sql + ")", t};
  }
  if (f == "power") {
    need(2, 2);
    Tx a = arg(0);
    // A decimal base is raised in float and then stored back into the decimal type with store set.
    // That final conversion rounds the float result to the decimal's scale.
    if (a.type.base != Type::Numeric)
      return {"tsql_power(" + a.sql + "," + arg(1).sql + ")", a.type};
    Tx r{"tsql_power(" + convertTo(a, SqlType::of(Type::Float), false).sql + "," + arg(1).sql + ")",
         SqlType::of(Type::Float)};
    return convertTo(r, a.type, true);
  }
  if (f == "sign") return need(1, 1), Tx{"tsql_sign(" + arg(0).sql + ")", typeInt()};
  if (f == "sqrt") return need(1, 1), Tx{"sqrt(" + arg(0).sql + ")", SqlType::of(Type::Float)};
  if (f == "newid") return {"tsql_newid()", makeType("uniqueidentifier")};
  if (f == "isnumeric") return need(1, 1), Tx{"tsql_isnumeric(" + arg(0).sql + ")", typeInt()};
  if (f == "object_id") {
    need(1, 2);
    std::string sql = "tsql_object_id(" + textArg(0).sql;
    if (e.args.size() > 1) sql += "," + textArg(1).sql;
    return {sql + ")", typeInt()};
  }
  if (f == "object_name") return need(1, 2), Tx{"tsql_object_name(" + arg(0).sql + ")", text};
  if (f == "columnproperty")
    return need(3, 3), Tx{"tsql_columnproperty(" + arg(0).sql + "," + textArg(1).sql + "," +
                              textArg(2).sql + ")",
                          typeInt()};
  if (f == "indexproperty")
    return need(3, 3), Tx{"tsql_indexproperty(" + arg(0).sql + "," + textArg(1).sql + "," +
                              textArg(2).sql + ")",
                          typeInt()};
  if (f == "db_name") {
    Param p;
    p.kind = Param::Constant;
    // DB_NAME binds the current database's name as a constant parameter when the statement is
    // translated.
    p.constant = Value::Text(s_.currentDb());
    return {addParam(p), text};
  }
  if (f == "scope_identity") {
    Param p;
    // SCOPE_IDENTITY is bound like a system variable under the name scope_identity and typed
    // numeric(38,0).
    p.kind = Param::SysVar;
    p.name = "scope_identity";
    return {addParam(p), makeType("numeric", 38, 0)};
  }
  if (f == "count" || f == "count_big") {
    SqlType t = f == "count" ? typeInt() : SqlType::of(Type::BigInt);
    // COUNT(*) arrives as a single Star argument. For other arguments, negate marks DISTINCT.
    // count is int and count_big is bigint.
    if (e.args.size() == 1 && e.args[0]->kind == Expr::Star) return {"count(*)", t};
    need(1, 1);
    return {std::string("count(") + (e.negate ? "DISTINCT " : "") + arg(0).sql + ")", t};
  }
  if (f == "sum" || f == "min" || f == "max" || f == "avg") {
    need(1, 1);
    Tx a = arg(0);
    SqlType t = a.type;
    // SUM over bit raises 8117.
    if (f == "sum" && t.base == Type::Bit)
      raise(8117, "Operand data type bit is invalid for sum operator.");
    std::string inner = std::string(e.negate ? "DISTINCT " : "") + a.sql;
    if (t.base == Type::Numeric && (f == "sum" || f == "avg")) {
      // Exact: SUM is decimal(38, s), AVG the sum divided by the count, cut at max(s, 6).
      t.precision = Decimal::kMaxPrecision;
      if (f == "sum") return {"tsql_decsum(" + inner + ")", t};
      // A decimal(10,2) column sums as decimal(38,2) and averages as decimal(38,6). The average
      // divides the exact sum by the count of non-null values through tsql_decop.
      t.scale = std::max(6, t.scale);
      return {"tsql_decop('/',tsql_decsum(" + inner + "),count(" + inner + ")," +
                  std::to_string(t.precision) + "," + std::to_string(t.scale) + ")",
              t};
    }
    // AVG of integers stays integer. SQLite's avg returns a real, and the CAST truncates it, so 1
    // and 2 average to 1.
    if (f == "avg" && t.isInteger()) return {"CAST(avg(" + inner + ") AS INTEGER)", t};
    if ((f == "min" || f == "max") && t.base == Type::NVarChar)
      return {f + "(" + inner + " COLLATE TSQL)", t};
    return {f + "(" + inner + ")", t};
  }
  // Any name not matched above raises 195.
  raise(195, "'" + f + "' is not a recognized built-in function name.", 15);
}

// ---------------------------------------------------------------------------------------------

void Translator::fromItem(const TableRef& r, Scope& scope, std::string& sql) {
  // Translates one FROM entry into source SQL plus a ScopeTable listing its columns and their
  // types. It then appends source AS alias to sql and pushes the table into scope.
  ScopeTable st;
  std::string source;
  if (r.kind == TableRef::Derived) {
    std::vector<Column> cols;
    std::vector<SqlType> types;
    // A derived table is translated against scope.parent, so it cannot see the other tables of
    // this FROM. Each of its columns must have a name; otherwise 8155 is raised with the 1-based
    // column number.
    source = "(" + selectSql(*r.sub, scope.parent, false, cols, types) + ")";
    st.alias = r.alias;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (cols[i].name.empty())
        raise(8155,
              "No column name was specified for column " + std::to_string(i + 1) + " of '" +
                  r.alias + "'.",
              16);
      st.columns.emplace_back(cols[i].name, types[i]);
    }
  } else if (r.kind == TableRef::Function) {
    // An inline table-valued function: its query in place, the arguments put for its parameters.
    std::string db = r.name.size() >= 3 && !r.name[0].empty() ? r.name[0] : s_.currentDb();
    const ObjectDef* o = s_.catalog(db).object(r.name.back());
    if (!o || o->type != "IF") raise(208, "Invalid object name '" + joinName(r.name) + "'.");
    Code code = s_.compileModule(o->definition);
    const Stmt& def = *code.unit->definition;
    // The argument count must match the parameter count exactly: too many raises 8144, and too few
    // raises 216.
    if (r.args.size() > def.params.size())
      raise(8144, "Procedure or function " + o->name + " has too many arguments specified.");
    if (r.args.size() < def.params.size())
      raise(216, "Parameters were not supplied for the function '" + o->name + "'.");
    // Each argument is translated in the outer scope, converted to its parameter's type and stored
    // at the parameter's slot. The other slots keep empty SQL, so a reference to them raises 137
    // in expr.
    std::vector<Tx> subs(code.unit->vars.size());
    for (size_t i = 0; i < r.args.size(); ++i)
      subs[static_cast<size_t>(def.params[i].slot)] =
          convertTo(expr(*r.args[i], scope.parent), def.params[i].type, false);
    Frame ff;
    ff.code = code;
    // The function's query is translated by its own Translator over its own compiled module, with
    // literals inlined. That Translator starts from a copy of this statement's parameters and
    // hands them back, so the ?N placeholders keep counting through one list.
    Translator inner(s_, ff);
    inner.inlineLiterals = code.lexed.get();
    inner.substitutions = &subs;
    inner.params = params;
    // Alias numbers inside start 100 above the current count. This Translator then continues from
    // where the inner one stopped, so aliases generated afterwards lie above every one used
    // inside.
    inner.aliasCounter_ = aliasCounter_ + 100;
    std::vector<Column> cols;
    std::vector<SqlType> types;
    source = "(" + inner.selectSql(*def.select, nullptr, false, cols, types) + ")";
    params = inner.params;
    usesConnections = usesConnections || inner.usesConnections;
    aliasCounter_ = inner.aliasCounter_;
    st.alias = r.alias.empty() ? r.name.back() : r.alias;
    for (size_t i = 0; i < cols.size(); ++i) st.columns.emplace_back(cols[i].name, types[i]);
  } else {
    std::vector<std::string> parts = r.name;
    std::string last = parts.back();
    std::string lowerLast = lowerName(last);
    st.alias = r.alias.empty() ? last : r.alias;
    // A second-to-last part of sys selects a catalog view. A three-part name picks its database,
    // unless that part is master, which means the current database.
    bool isSys = parts.size() >= 2 && eq(parts[parts.size() - 2], "sys");
    if (isSys) {
      std::string db = parts.size() >= 3 && !eq(parts[0], "master") ? parts[0] : s_.currentDb();
      if (lowerLast == "dm_exec_connections") {
        usesConnections = true;
        // sys.dm_exec_connections reads a temp table and marks the statement with usesConnections.
        source = "temp.__dm_exec_connections";
        st.columns = {{"session_id", typeInt()}, {"connection_id", makeType("nvarchar", 36)}};
      } else if (lowerLast == "objects" || lowerLast == "tables" || lowerLast == "procedures" ||
                 lowerLast == "views" || lowerLast == "triggers") {
        std::string schema = quoteIdent(s_.attach(db));
        std::string where;
        // The type codes are two characters, padded with a space, matching the nchar(2) type
        // column.
        if (lowerLast == "tables") where = " WHERE type='U '";
        if (lowerLast == "procedures") where = " WHERE type='P '";
        if (lowerLast == "views") where = " WHERE type='V '";
        if (lowerLast == "triggers") where = " WHERE type='TR'";
        source = "(SELECT object_id, name, type, parent_object_id, 1 AS schema_id FROM " + schema +
                 ".__objects" + where + ")";
        st.columns = {{"object_id", typeInt()},
                      {"name", makeType("nvarchar", 128)},
                      {"type", makeType("nchar", 2)},
                      {"parent_object_id", typeInt()},
                      {"schema_id", typeInt()}};
        // sys.triggers exposes the parent as parent_id instead of parent_object_id.
        if (lowerLast == "triggers") st.columns[3].first = "parent_id";
      } else if (lowerLast == "columns") {
        std::string schema = quoteIdent(s_.attach(db));
        source = "(SELECT object_id, name, column_id, nullable AS is_nullable, is_identity FROM " +
                 schema + ".__columns)";
        st.columns = {{"object_id", typeInt()},
                      {"name", makeType("nvarchar", 128)},
                      {"column_id", typeInt()},
                      {"is_nullable", SqlType::of(Type::Bit)},
                      {"is_identity", SqlType::of(Type::Bit)}};
      } else {
        raise(208, "Invalid object name '" + joinName(parts) + "'.");
      }
    } else if (!f_.triggerName.empty() && parts.size() == 1 &&
               (lowerLast == "inserted" || lowerLast == "deleted")) {
      // Inside a trigger, a one-part name inserted or deleted reads a temp table named after the
      // pseudo-table and the lowercased trigger, such as inserted$trg for trigger TRG. The columns
      // come from the trigger's table.
      const Catalog& cat = s_.catalog(f_.triggerDb);
      const TableDef* t = cat.table(f_.triggerTable);
      if (!t) raise(208, "Invalid object name '" + f_.triggerTable + "'.");
      source = "temp." + quoteIdent(lowerLast + "$" + lowerName(f_.triggerName));
      for (const ColumnDef& c : t->columns) st.columns.emplace_back(c.name, c.type);
    } else if (!last.empty() && last[0] == '#') {
      // A name starting with # is a session temp table, stored in the temp schema under its
      // lowercased name.
      const TableDef* t = s_.tempTable(last);
      if (!t) raise(208, "Invalid object name '" + last + "'.");
      source = "temp." + quoteIdent(lowerName(last));
      for (const ColumnDef& c : t->columns) st.columns.emplace_back(c.name, c.type);
    } else {
      // A three-part name picks the database, and more than three parts raise 208. The database is
      // attached, and its catalog is searched for a table first.
      std::string db = parts.size() >= 3 && !parts[0].empty() ? parts[0] : s_.currentDb();
      if (parts.size() > 3) raise(208, "Invalid object name '" + joinName(parts) + "'.");
      std::string schema = s_.attach(db);
      const Catalog& cat = s_.catalog(db);
      const TableDef* t = cat.table(last);
      if (t) {
        source = quoteIdent(schema) + "." + quoteIdent(t->name);
        for (const ColumnDef& c : t->columns) st.columns.emplace_back(c.name, c.type);
      } else {
        // If no table matches, the name must be a view, whose type is V followed by a space. Its
        // definition is compiled and translated with inlined literals and no outer scope, and it
        // becomes a derived table.
        const ObjectDef* o = cat.object(last);
        if (!o || o->type != "V ") raise(208, "Invalid object name '" + joinName(parts) + "'.");
        Code code = s_.compileModule(o->definition);
        Frame vf;
        vf.code = code;
        Translator vt(s_, vf);
        vt.inlineLiterals = code.lexed.get();
        std::vector<Column> cols;
        std::vector<SqlType> types;
        source =
            "(" + vt.selectSql(*code.unit->definition->select, nullptr, false, cols, types) + ")";
        for (size_t i = 0; i < cols.size(); ++i) st.columns.emplace_back(cols[i].name, types[i]);
      }
    }
  }
  // Each source gets a SQL alias tN_alias from the counter, so the same alias in nested queries
  // maps to distinct SQL names. A repeated alias within this FROM raises 1011.
  st.sqlAlias = quoteIdent("t" + std::to_string(++aliasCounter_) + "_" + st.alias);
  for (const ScopeTable& other : scope.tables)
    if (eq(other.alias, st.alias))
      raise(1011,
            "The correlation name '" + st.alias + "' is specified multiple times in a FROM clause.",
            16);
  scope.tables.push_back(st);
  sql += source + " AS " + st.sqlAlias;
}

// The FROM list with its joins, each table entering the scope.
std::string Translator::fromList(const std::vector<TableRef>& refs, Scope& scope) {
  std::string from;
  for (const TableRef& r : refs) {
    if (r.join == ",")
      from += ", ";
    else if (r.join == "CROSS")
      from += " CROSS JOIN ";
    else if (!r.join.empty())
      from += " " + (r.join == "INNER" ? std::string("JOIN") : r.join + " JOIN") + " ";
    // The table joins the scope before its ON condition is translated, so ON can name it and every
    // earlier table.
    fromItem(r, scope, from);
    if (r.on) from += " ON " + expr(*r.on, &scope).sql;
  }
  return from;
}

// The table an UPDATE or DELETE with a FROM clause writes: named by its alias there, or by its
// table name.
const Translator::ScopeTable* Translator::dmlTarget(const Stmt& st, const Scope& scope,
                                                    const char* verb) {
  // The target named by UPDATE or DELETE is matched against an alias first. Failing that, it
  // matches the i-th named FROM entry whose last name part is equal. scope.tables[i] is that
  // entry's table, because fromList pushes one ScopeTable per reference, in order.
  for (const ScopeTable& stb : scope.tables)
    if (eq(stb.alias, st.object.back())) return &stb;
  for (size_t i = 0; i < st.select->from.size() && i < scope.tables.size(); ++i)
    if (st.select->from[i].kind == TableRef::Named &&
        eq(st.select->from[i].name.back(), st.object.back()))
      return &scope.tables[i];
  raise(40000, std::string("localdb does not support ") + verb +
                   " whose target is not in its FROM clause.");
}

std::string Translator::selectSql(const Select& s, const Scope* outer, bool forceAliases,
                                  std::vector<Column>& cols, std::vector<SqlType>& types) {
  // The query's scope links to the outer one, so correlated columns resolve outward. FROM is
  // translated first, so the select list, WHERE, GROUP BY and ORDER BY can see its tables.
  Scope scope;
  scope.parent = outer;
  scope.items = &s.items;
  std::string from = fromList(s.from, scope);
  std::string list;
  for (const SelectItem& it : s.items) {
    // A star expands to every column of every table in FROM order, or only to the columns of the
    // table whose alias is the qualifier.
    if (it.star) {
      bool any = false;
      for (const ScopeTable& t : scope.tables) {
        if (!it.starQualifier.empty() && !eq(t.alias, it.starQualifier[0])) continue;
        any = true;
        for (const auto& c : t.columns) {
          if (!list.empty()) list += ", ";
          list += t.sqlAlias + "." + quoteIdent(c.first);
          // forceAliases names the columns _1, _2 and so on by position, so enclosing SQL can read
          // them whatever they are called.
          if (forceAliases) list += " AS " + positionalName(cols.size() + 1);
          cols.push_back({c.first, c.second.base});
          types.push_back(c.second);
        }
      }
      // When no table matched, a star with no FROM tables raises 263, and a qualifier naming no
      // table raises 4104.
      if (!any) {
        if (scope.tables.empty()) raise(263, "Must specify table to select from.", 16);
        raise(4104, "The multi-part identifier \"" + it.starQualifier[0] + "\" could not be bound.",
              16);
      }
      continue;
    }
    Tx x = expr(*it.expr, &scope);
    std::string name = it.alias;
    // The output name is the alias, or else the column's own name for a bare column reference, or
    // else empty.
    if (name.empty() && it.expr->kind == Expr::Column) name = it.expr->name.back();
    if (!list.empty()) list += ", ";
    list += x.sql;
    if (forceAliases)
      list += " AS " + positionalName(cols.size() + 1);
    else if (!name.empty())
      list += " AS " + quoteIdent(name);
    SqlType t = x.type;
    // A NULL column reports int.
    if (t.base == Type::Null) t = typeInt();
    cols.push_back({name, t.base});
    types.push_back(t);
  }
  std::string sql = std::string("SELECT ") + (s.distinct ? "DISTINCT " : "") + list;
  if (!from.empty()) sql += " FROM " + from;
  if (s.where) sql += " WHERE " + expr(*s.where, &scope).sql;
  if (!s.groupBy.empty()) {
    sql += " GROUP BY ";
    for (size_t i = 0; i < s.groupBy.size(); ++i) {
      Tx g = expr(*s.groupBy[i], &scope);
      sql += (i ? ", " : "") + g.sql;
      // Text grouping keys use COLLATE TSQL, so they group the same way they compare.
      if (g.type.base == Type::NVarChar) sql += " COLLATE TSQL";
    }
  }
  if (s.having) sql += " HAVING " + expr(*s.having, &scope).sql;
  if (s.unionNext) {
    std::vector<Column> c2;
    std::vector<SqlType> t2;
    // For a UNION, the next query is translated against the same outer scope and must have the
    // same column count, otherwise 205 is raised. The text then ends with the chained query.
    std::string next = selectSql(*s.unionNext, outer, false, c2, t2);
    if (c2.size() != cols.size())
      raise(205,
            "All queries combined using a UNION, INTERSECT or EXCEPT operator must have an equal "
            "number of expressions in their target lists.",
            16);
    sql += s.unionAll ? " UNION ALL " : " UNION ";
    sql += next;
    return sql;
  }
  if (!s.orderBy.empty()) {
    sql += " ORDER BY ";
    for (size_t i = 0; i < s.orderBy.size(); ++i) {
      const Expr& oe = *s.orderBy[i].first;
      std::string part;
      bool aliasHit = false;
      // An ORDER BY name equal to a select-list alias becomes that item's 1-based position, which
      // SQLite reads as a column number. ORDER BY total, where total is the third item, becomes
      // ORDER BY 3.
      if (oe.kind == Expr::Column && oe.name.size() == 1) {
        for (size_t k = 0; k < s.items.size(); ++k) {
          if (!s.items[k].alias.empty() && eq(s.items[k].alias, oe.name[0])) {
            part = std::to_string(k + 1);
            aliasHit = true;
            if (types[k].base == Type::NVarChar) part += " COLLATE TSQL";
            break;
          }
        }
      }
      if (!aliasHit) {
        Tx o = expr(oe, &scope);
        part = o.sql;
        if (o.type.base == Type::NVarChar) part += " COLLATE TSQL";
      }
      sql += (i ? ", " : "") + part + (s.orderBy[i].second ? " DESC" : "");
      // A descending order puts NULLs last, consistent with NULL sorting as the lowest value.
      if (s.orderBy[i].second) sql += " NULLS LAST";
    }
  }
  // TOP becomes LIMIT, with its expression translated in the query's scope.
  if (s.top) sql += " LIMIT " + expr(*s.top, &scope).sql;
  return sql;
}

Translated Translator::select(const Select& s, const Scope* outer, bool forceAliases) {
  Translated t;
  // Returns the SQL with its columns, their types, the parameters gathered so far and whether
  // connections are read.
  t.sql = selectSql(s, outer, forceAliases, t.columns, t.types);
  t.params = params;
  t.usesConnections = usesConnections;
  return t;
}

Translated Translator::scalar(const Expr& e) {
  Translated t;
  // A bare expression is translated with no scope. The reported type is int when the expression is
  // NULL, while columns keeps its Null base.
  Tx x = expr(e, nullptr);
  t.sql = "SELECT " + x.sql;
  t.columns.push_back({"", x.type.base});
  t.types.push_back(x.type.base == Type::Null ? typeInt() : x.type);
  t.params = params;
  t.usesConnections = usesConnections;
  return t;
}

// Default of a column: its T-SQL text evaluated with its literals inlined.
static Translator::Tx defaultValue(Session& s, const ColumnDef& c, Frame& f) {
  // Compiles SELECT followed by the default's text and translates its single item with a fresh
  // Translator, with literals inlined. The default therefore adds no parameters to the statement
  // it is pasted into.
  Code code = s.compile("SELECT " + c.defaultExpr);
  Frame df;
  df.code = code;
  Translator t(s, df);
  t.inlineLiterals = code.lexed.get();
  (void)f;
  const Select& sel = *code.unit->stmts.at(0)->select;
  return t.expr(*sel.items.at(0).expr, nullptr);
}

Translated Translator::insert(const Stmt& st, const TableDef& t, const std::string& target) {
  std::vector<const ColumnDef*> cols;
  // Without a column list, every column except identity and computed ones takes values, in table
  // order. With a list, each named column must exist (207), not be an identity column (544), not
  // be computed (271) and appear only once (264).
  if (st.columns.empty()) {
    for (const ColumnDef& c : t.columns)
      if (!c.identity && c.computed.empty()) cols.push_back(&c);
  } else {
    for (const std::string& n : st.columns) {
      const ColumnDef* c = t.column(n);
      if (!c) raise(207, "Invalid column name '" + n + "'.");
      if (c->identity)
        raise(544, "Cannot insert explicit value for identity column in table '" + t.name +
                       "' when IDENTITY_INSERT is set to OFF.");
      if (!c->computed.empty())
        raise(271, "The column \"" + c->name +
                       "\" cannot be modified because it is either a computed column or is the "
                       "result of a UNION operator.");
      for (const ColumnDef* o : cols)
        if (o == c)
          raise(264,
                "The column name '" + c->name +
                    "' is specified more than once in the SET clause or column list of an INSERT. "
                    "A column cannot be assigned more than one value in the same clause.");
      cols.push_back(c);
    }
  }
  // Defaults are the columns with a default expression that the statement does not list. They are
  // appended to the column list and filled with their defaults in every row.
  std::vector<const ColumnDef*> defaults;
  for (const ColumnDef& c : t.columns) {
    if (c.identity || !c.computed.empty() || c.defaultExpr.empty()) continue;
    if (std::find(cols.begin(), cols.end(), &c) == cols.end()) defaults.push_back(&c);
  }
  std::string list;
  for (const ColumnDef* c : cols) {
    if (!list.empty()) list += ',';
    list += quoteIdent(c->name);
  }
  for (const ColumnDef* c : defaults) {
    if (!list.empty()) list += ',';
    list += quoteIdent(c->name);
  }
  Translated r;
  // Each default is converted to its column's type with store set.
  auto defaultSql = [&](const ColumnDef& c) {
    return convertTo(defaultValue(s_, c, f_), c.type, true).sql;
  };
  if (st.select) {
    std::vector<Column> cs;
    std::vector<SqlType> types;
    // For INSERT … SELECT, the query runs with positional aliases, and its column count must equal
    // the insert list's (121 for more, 120 for fewer). An outer SELECT reads __s._N, converts each
    // value to its column's type and adds the defaults.
    std::string inner = selectSql(*st.select, nullptr, true, cs, types);
    if (cs.size() != cols.size())
      raise(cs.size() > cols.size() ? 121 : 120,
            cs.size() > cols.size()
                ? "The select list for the INSERT statement contains more items than the insert "
                  "list. The number of SELECT values must match the number of INSERT columns."
                : "The select list for the INSERT statement contains fewer items than the insert "
                  "list. The number of SELECT values must match the number of INSERT columns.");
    std::string outerList;
    for (size_t i = 0; i < cols.size(); ++i) {
      Tx x{"__s." + positionalName(i + 1), types[i]};
      outerList += (i ? "," : "") + convertTo(x, cols[i]->type, true).sql;
    }
    for (const ColumnDef* c : defaults)
      outerList += (outerList.empty() ? "" : ",") + defaultSql(*c);
    r.sql = "INSERT INTO " + target + (list.empty() ? "" : "(" + list + ")") + " SELECT " +
            outerList + " FROM (" + inner + ") AS __s WHERE 1";
  } else if (st.values.empty()) {
    // With neither VALUES nor a SELECT, an empty column list gives DEFAULT VALUES; otherwise only
    // the defaults are written.
    if (list.empty()) {
      r.sql = "INSERT INTO " + target + " DEFAULT VALUES";
    } else {
      std::string vals;
      for (const ColumnDef* c : defaults) vals += (vals.empty() ? "" : ",") + defaultSql(*c);
      r.sql = "INSERT INTO " + target + "(" + list + ") VALUES(" + vals + ")";
    }
  } else {
    std::string rows;
    for (const auto& row : st.values) {
      // Each VALUES row must have one value per listed column (110 for more columns, 109 for
      // fewer). DEFAULT takes the column's default or NULL. Any other value is translated without
      // a scope and converted to its column's type with store set.
      if (row.size() != cols.size())
        raise(row.size() > cols.size() ? 110 : 109,
              row.size() > cols.size()
                  ? "There are more columns in the INSERT statement than values specified in the "
                    "VALUES clause. The number of values in the VALUES clause must match the "
                    "number of columns specified in the INSERT statement."
                  : "There are fewer columns in the INSERT statement than values specified in the "
                    "VALUES clause. The number of values in the VALUES clause must match the "
                    "number of columns specified in the INSERT statement.");
      std::string vals;
      for (size_t i = 0; i < row.size(); ++i) {
        std::string v;
        if (row[i]->kind == Expr::Default) {
          v = cols[i]->defaultExpr.empty() ? "NULL" : defaultSql(*cols[i]);
        } else {
          v = convertTo(expr(*row[i], nullptr), cols[i]->type, true).sql;
        }
        if (i) vals += ',';
        vals += v;
      }
      for (const ColumnDef* c : defaults) {
        if (!vals.empty()) vals += ',';
        vals += defaultSql(*c);
      }
      if (!rows.empty()) rows += ',';
      rows += '(';
      rows += vals;
      rows += ')';
    }
    r.sql = "INSERT INTO " + target + "(" + list + ") VALUES" + rows;
  }
  r.params = params;
  r.usesConnections = usesConnections;
  return r;
}

Translated Translator::update(const Stmt& st, const TableDef& t, const std::string& target) {
  Translated r;
  // Setting a variable inside UPDATE raises 40000.
  if (!st.setSlots.empty()) raise(40000, "localdb does not support SET @variable in UPDATE.");
  // checkColumn rejects a missing column (207), an identity column (8102) and a computed column
  // (271).
  auto checkColumn = [&](const std::string& n) -> const ColumnDef& {
    const ColumnDef* c = t.column(n);
    if (!c) raise(207, "Invalid column name '" + n + "'.");
    if (c->identity) raise(8102, "Cannot update identity column '" + c->name + "'.");
    if (!c->computed.empty())
      raise(271, "The column \"" + c->name +
                     "\" cannot be modified because it is either a computed column or is the "
                     "result of a UNION operator.");
    return *c;
  };
  bool hasFrom = st.select && !st.select->from.empty();
  // Without FROM, the target is aliased __t and is the only table in scope, under its own name, so
  // SET and WHERE read its columns directly.
  if (!hasFrom) {
    Scope scope;
    ScopeTable stb;
    stb.alias = st.object.back();
    stb.sqlAlias = quoteIdent("__t");
    for (const ColumnDef& c : t.columns) stb.columns.emplace_back(c.name, c.type);
    scope.tables.push_back(stb);
    std::string sets;
    for (const auto& [n, e] : st.sets) {
      const ColumnDef& c = checkColumn(n);
      sets += (sets.empty() ? "" : ", ") + quoteIdent(c.name) + " = " +
              convertTo(expr(*e, &scope), c.type, true).sql;
    }
    r.sql = "UPDATE " + target + " AS \"__t\" SET " + sets;
    if (st.select && st.select->where) r.sql += " WHERE " + expr(*st.select->where, &scope).sql;
  } else {
    // UPDATE alias SET ... FROM t alias JOIN ...: the new values are computed by a query over the
    // FROM clause that also yields the target's rowid.
    Scope scope;
    std::string from = fromList(st.select->from, scope);
    const ScopeTable* tgt = dmlTarget(st, scope, "an UPDATE");
    // The inner query yields the target's rowid as __rid and each new value as _1, _2 and so on.
    // The UPDATE joins back on rowid and assigns each column from __u._k.
    std::string list = tgt->sqlAlias + ".rowid AS __rid";
    std::string sets;
    int k = 0;
    for (const auto& [n, e] : st.sets) {
      const ColumnDef& c = checkColumn(n);
      Tx x = convertTo(expr(*e, &scope), c.type, true);
      list += ", " + x.sql + " AS _" + std::to_string(++k);
      sets += (sets.empty() ? "" : ", ") + quoteIdent(c.name) + " = __u._" + std::to_string(k);
    }
    std::string inner = "SELECT " + list + " FROM " + from;
    if (st.select->where) inner += " WHERE " + expr(*st.select->where, &scope).sql;
    r.sql = "UPDATE " + target + " AS \"__t\" SET " + sets + " FROM (" + inner +
            ") AS __u WHERE \"__t\".rowid = __u.__rid";
  }
  r.params = params;
  r.usesConnections = usesConnections;
  return r;
}

Translated Translator::del(const Stmt& st, const TableDef& t, const std::string& target) {
  Translated r;
  bool hasFrom = st.select && !st.select->from.empty();
  if (!hasFrom) {
    Scope scope;
    ScopeTable stb;
    // Without FROM, a DELETE's alias, if given, names the target in WHERE.
    stb.alias = st.alias.empty() ? st.object.back() : st.alias;
    stb.sqlAlias = quoteIdent("__t");
    for (const ColumnDef& c : t.columns) stb.columns.emplace_back(c.name, c.type);
    scope.tables.push_back(stb);
    r.sql = "DELETE FROM " + target + " AS \"__t\"";
    if (st.select && st.select->where) r.sql += " WHERE " + expr(*st.select->where, &scope).sql;
  } else {
    Scope scope;
    std::string from = fromList(st.select->from, scope);
    const ScopeTable* tgt = dmlTarget(st, scope, "a DELETE");
    // With FROM, the rows deleted are those whose rowids the joined query returns for the target.
    std::string inner = "SELECT " + tgt->sqlAlias + ".rowid FROM " + from;
    if (st.select->where) inner += " WHERE " + expr(*st.select->where, &scope).sql;
    r.sql = "DELETE FROM " + target + " WHERE rowid IN (" + inner + ")";
  }
  (void)t;
  r.params = params;
  r.usesConnections = usesConnections;
  return r;
}

}  // namespace localdb
