// vardex-sqlcmd: runs T-SQL against a localdb database from the command line, with sqlcmd's
// switches where they apply: -S (localdb)[\folder], -d database, -Q query | -i file, -h -1,
// -s separator, -W, -b.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "localdb/localdb.h"

namespace {

// These defaults apply when a switch is not given.
struct Options {
  std::string server = "(localdb)";
  std::string database = "master";
  std::string query;
  std::vector<std::string> inputs;
  bool headers = true;
  std::string separator = " ";
  bool trim = false;
  bool exitOnError = false;
};

int usage(const std::string& why) {
  std::cerr
      << "vardex-sqlcmd: " << why << "\n"
      << "usage: vardex-sqlcmd [-S (localdb)[\\folder]] [-d database] (-Q \"query\" | -i file...)\n"
      << "                     [-h -1] [-s separator] [-W] [-b]\n";
  // Status 2 marks a usage error, separate from the 1 returned for failures while running.
  return 2;
}

// An empty result means the server string is refused. Examples: "(localdb)" gives VARDEX_LOCALDB
// or the fixed folder, "(localdb)\data" gives "data", and "(localdb)x" gives empty. "(localdb)\"
// also gives empty.
std::string dataFolder(const std::string& server) {
  std::string prefix = "(localdb)";
  if (server.compare(0, prefix.size(), prefix) != 0) return {};
  std::string rest = server.substr(prefix.size());
  if (rest.empty()) {
    const char* env = std::getenv("VARDEX_LOCALDB");
    // An empty VARDEX_LOCALDB counts as unset.
    return env && *env ? env : "/var/lib/vardex/localdb";
  }
  if (rest[0] != '\\') return {};
  return rest.substr(1);
}

// A line that is GO, in any case and with surrounding blanks, ends a batch. " go\r" counts, "GO 5"
// does not. Each GO pushes the batch even when it is empty.
std::vector<std::string> splitBatches(const std::string& script) {
  std::vector<std::string> batches;
  std::string cur, line;
  std::istringstream in(script);
  while (std::getline(in, line)) {
    std::string t = line;
    while (!t.empty() && (t.back() == '\r' || t.back() == ' ' || t.back() == '\t')) t.pop_back();
    size_t b = t.find_first_not_of(" \t");
    t = b == std::string::npos ? "" : t.substr(b);
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t == "GO") {
      batches.push_back(cur);
      cur.clear();
    } else {
      cur += line + "\n";
    }
  }
  // Trailing text after the last GO becomes a batch only if it holds something other than
  // whitespace.
  if (cur.find_first_not_of(" \t\r\n") != std::string::npos) batches.push_back(cur);
  return batches;
}

std::string cell(const localdb::Value& v) { return v.isNull() ? "NULL" : v.asText(); }

void printResult(const localdb::ResultSet& rs, const Options& o) {
  // With -W the widths stay zero, and no cell is padded.
  std::vector<size_t> width(rs.columns.size(), 0);
  if (!o.trim) {
    for (size_t c = 0; c < rs.columns.size(); ++c) {
      // Example: a header "one" over values 1 and 22 gives width 3, so 1 is padded to "1  ".
      width[c] = o.headers ? rs.columns[c].name.size() : 0;
      for (const auto& row : rs.rows) width[c] = std::max(width[c], cell(row[c]).size());
    }
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t c = 0; c < cells.size(); ++c) {
      std::string v = cells[c];
      // The last column is never padded, so a line does not end in spaces, as in "1   ab".
      if (!o.trim && c + 1 < cells.size() && v.size() < width[c])
        v.append(width[c] - v.size(), ' ');
      // -W strips trailing spaces from every cell, headers included.
      if (o.trim) {
        while (!v.empty() && v.back() == ' ') v.pop_back();
      }
      out += (c ? o.separator : "") + v;
    }
    std::cout << out << "\n";
  };
  if (o.headers) {
    std::vector<std::string> names, dashes;
    for (size_t c = 0; c < rs.columns.size(); ++c) {
      names.push_back(rs.columns[c].name);
      dashes.push_back(
          std::string(std::max<size_t>(o.trim ? rs.columns[c].name.size() : width[c], 1), '-'));
    }
    line(names);
    line(dashes);
  }
  for (const auto& row : rs.rows) {
    std::vector<std::string> cells;
    for (const auto& v : row) cells.push_back(cell(v));
    line(cells);
  }
}

void printMessage(const localdb::Message& m) {
  // Only messages above severity 10 get the Msg/Level/State header; others print their text alone.
  if (m.severity > 10) {
    std::cout << "Msg " << m.number << ", Level " << m.severity << ", State " << m.state;
    if (!m.procedure.empty()) std::cout << ", Procedure " << m.procedure;
    std::cout << ", Line " << m.line << "\n";
  }
  std::cout << m.text << "\n";
}

// Results, row counts and messages in the order the batch produced them.
void printBatch(const localdb::BatchResult& r, const Options& o) {
  using Kind = localdb::BatchEvent::Kind;
  for (const localdb::BatchEvent& e : r.events) {
    if (e.kind == Kind::ResultSet) printResult(r.resultSets[e.index], o);
    // Each row count is preceded by a blank line.
    if (e.kind == Kind::RowCount) std::cout << "\n(" << r.rowCounts[e.index] << " rows affected)\n";
    if (e.kind == Kind::Message) printMessage(r.messages[e.index]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument("switch " + a + " needs a value");
      return argv[++i];
    };
    try {
      // Any -h value other than -1 keeps headers; -E is accepted and ignored.
      if (a == "-S")
        o.server = value();
      else if (a == "-d")
        o.database = value();
      else if (a == "-Q" || a == "-q")
        o.query = value();
      else if (a == "-i")
        o.inputs.push_back(value());
      else if (a == "-h")
        o.headers = value() != "-1";
      else if (a == "-s")
        o.separator = value();
      else if (a == "-W")
        o.trim = true;
      else if (a == "-b")
        o.exitOnError = true;
      else if (a == "-E") {
      } else if (a == "-U" || a == "-P") {
        value();  // logins do not apply to the embedded engine
      } else {
        return usage("unknown switch " + a);
      }
    } catch (const std::invalid_argument& e) {
      return usage(e.what());
    }
  }
  // At least one of -Q or -i must be given.
  if (o.query.empty() && o.inputs.empty()) return usage("give -Q or -i");
  std::string folder = dataFolder(o.server);
  if (folder.empty()) return usage("the server must be (localdb) or (localdb)\\<folder>");
  std::string script = o.query;
  for (const std::string& file : o.inputs) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "Sqlcmd: '" << file << "': Invalid filename.\n";
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // Files are joined with a GO line so that each file starts its own batch after the query.
    script += (script.empty() ? "" : "\nGO\n") + ss.str();
  }
  bool failed = false;
  try {
    auto server = localdb::Server::open(folder);
    auto conn = server->connect(o.database);
    std::vector<std::string> batches =
        o.inputs.empty() ? std::vector<std::string>{o.query} : splitBatches(script);
    for (const std::string& batch : batches) {
      localdb::BatchResult r = conn->execute(batch);
      printBatch(r, o);
      if (r.hasError()) failed = true;
      // With -b the run stops after the first batch that has an error; without it every batch runs
      // and the status stays 0.
      if (failed && o.exitOnError) return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "Sqlcmd: Error: " << e.what() << "\n";
    // Failures to open the folder or connect, such as a missing database, print one error line and
    // exit with 1.
    return 1;
  }
  return failed && o.exitOnError ? 1 : 0;
}
