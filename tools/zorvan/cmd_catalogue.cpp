#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "catalogue_file.h"
#include "cli.h"
#include "exchange.h"
#include "exit_status.h"
#include "registry.h"

namespace zorvan {
namespace {

struct CatalogueOptions {
  std::string file;
  bool utf16 = false;
  bool replace = false;
  bool dryRun = false;
};

// File names on the command line are UTF-8. A path made of char8_t keeps
// them so on Windows too, where a plain string would be taken in the ANSI
// code page and lose what that lacks.
std::filesystem::path PathOf(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// A catalogue file is a few kilobytes; what goes on past this is no
// catalogue (/dev/zero, a log) and would otherwise be read until memory ends.
constexpr std::size_t kLargestCatalogueFile = 64 << 20;

std::string Reason() { return std::strerror(errno); }

// All of in, which may be a pipe; a read error, a folder among them, is a
// Failure naming the file and why.
std::string ReadLimited(std::istream& in, const std::string& name) {
  std::string text;
  char chunk[65536];
  errno = 0;
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestCatalogueFile) {
      throw Failure(kExitStore, name + " is larger than " +
                                    std::to_string(kLargestCatalogueFile >> 20) +
                                    " MiB: no catalogue file");
    }
  }
  if (in.bad()) throw Failure(kExitStore, "cannot read " + name + ": " + Reason());
  return text;
}

// As the terminal's: a catalogue file is a regular file. A FIFO would wait
// for its other end for ever, a device could act or never end; standard
// input (-) is the way to read a pipe.
void CheckRegularFile(const std::string& file, const std::string& verb) {
  std::error_code ec;
  const auto status = std::filesystem::status(PathOf(file), ec);
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return;
  const std::string kind = std::filesystem::is_directory(status) ? "it is a folder"
                           : status.type() == std::filesystem::file_type::fifo
                               ? "it is a FIFO, no regular file (- reads standard input)"
                               : "it is no regular file";
  throw Failure(kExitStore, "cannot " + verb + " " + file + ": " + kind);
}

std::string ReadWhole(const std::string& file) {
  if (file == "-") return ReadLimited(std::cin, "standard input");
  CheckRegularFile(file, "read");
  errno = 0;
  std::ifstream in(PathOf(file), std::ios::binary);
  if (!in) throw Failure(kExitStore, "cannot read " + file + ": " + Reason());
  return ReadLimited(in, file);
}

void CheckStoreReadable() {
  if (const auto problem = zterm::SystemRegistry().Problem(zterm::RootKey::LocalMachine)) {
    throw Failure(kExitStore, "the catalogue cannot be read: " + *problem);
  }
}

// The entry's line, and a line for each of its layouts.
std::string EntryLine(const zterm::TCmd& e) {
  const std::string indent(e.FuncCode == -1 ? 0 : 3, ' ');
  std::string out =
      indent + e.DisplayText() + "  [" + std::to_string(e.ParamLen) + " parameter byte(s)]";
  if (!e.ParamFields.empty()) out += "\n" + indent + "      parameters: " + e.ParamFields;
  if (!e.AnswerFields.empty()) out += "\n" + indent + "      answer:     " + e.AnswerFields;
  return out;
}

int List(const Common& common) {
  CheckStoreReadable();
  const zterm::Catalogue all = zterm::StoredCatalogue();
  if (common.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const zterm::TCmd& e : all) {
      list.push_back(
          {{"command", zterm::StrToHex({e.CmdCode})},
           {"function", e.FuncCode == -1 ? nlohmann::json(nullptr)
                                         : nlohmann::json(zterm::StrToHex(
                                               {static_cast<std::uint8_t>(e.FuncCode)}))},
           {"name", e.Name},
           {"description", e.Desc},
           {"param_len", e.ParamLen},
           {"param_fields", e.ParamFields},
           {"answer_fields", e.AnswerFields}});
      if (!e.Damage.empty()) list.back()["damaged"] = e.Damage;
    }
    std::cout << JsonText(list) << "\n";
  } else {
    for (const zterm::TCmd& e : all) std::cout << EntryLine(e) << "\n";
  }
  // Listed with the others, and named once more where a script's reader
  // looks for trouble.
  for (const zterm::TCmd& e : all) {
    if (e.Damage.empty()) continue;
    std::cerr << "warning: the stored catalogue's " << e.Title() << " is damaged (" << e.Damage
              << "); mend or delete it in the terminal's catalogue editor\n";
  }
  return kExitOk;
}

int Export(const CatalogueOptions& o) {
  CheckStoreReadable();
  const std::string text = zterm::CatalogueFileText(
      zterm::StoredCatalogue(), o.utf16 ? zterm::FileEncoding::Utf16 : zterm::FileEncoding::Utf8);
  if (o.file == "-") {
    std::cout << text << std::flush;
    return kExitOk;
  }
  CheckRegularFile(o.file, "write");
  errno = 0;
  std::ofstream out(PathOf(o.file), std::ios::binary | std::ios::trunc);
  if (!out) throw Failure(kExitStore, "cannot write " + o.file + ": " + Reason());
  out << text;
  out.close();
  if (!out) throw Failure(kExitStore, "cannot write " + o.file + ": " + Reason());
  return kExitOk;
}

int Import(const CatalogueOptions& o) {
  CheckStoreReadable();
  const zterm::Catalogue incoming = zterm::ParseCatalogueFile(ReadWhole(o.file));
  const zterm::CatalogueDiff diff = zterm::DiffCatalogue(zterm::StoredCatalogue(), incoming);
  for (const zterm::TCmd& e : diff.added) std::cout << "add     " << EntryLine(e) << "\n";
  for (const auto& [was, now] : diff.changed) {
    std::cout << "change  " << EntryLine(was) << "\n     to " << EntryLine(now) << "\n";
  }
  std::cout << o.file << ": " << diff.added.size() << " to add, " << diff.changed.size()
            << " to change, " << diff.unchanged << " unchanged\n";
  if (!diff.changed.empty() && !o.replace) {
    throw Failure(kExitStore, "the file would change " + std::to_string(diff.changed.size()) +
                                  " entries of the catalogue; nothing was imported (--replace "
                                  "changes them)");
  }
  if (o.dryRun) return kExitOk;
  if (diff.added.empty() && diff.changed.empty()) {
    std::cout << "nothing to import: the catalogue holds every entry already\n";
    return kExitOk;
  }
  zterm::ImportCatalogue(diff, o.replace);
  std::cout << "imported\n";
  return kExitOk;
}

}  // namespace

void AddCatalogueCommand(CLI::App& app, Common& common) {
  auto o = std::make_shared<CatalogueOptions>();
  CLI::App* cat = app.add_subcommand("catalogue", "the terminal's command catalogue");
  cat->description(
      "The command catalogue the terminal keeps (HKEY_LOCAL_MACHINE\\Software\\Zorvan\\"
      "Commands), as a list or as a Registry Editor file, which Windows' Registry Editor and "
      "the terminal both read and write (UTF-8, or Windows' UTF-16).");
  cat->require_subcommand(1);
  CLI::App* list = cat->add_subcommand("list", "the commands and their functions");
  list->callback([&common] { common.status = List(common); });

  CLI::App* exp = cat->add_subcommand("export", "write the catalogue to FILE (- for stdout)");
  exp->add_option("FILE", o->file, "the file to write")->required();
  exp->add_flag("--utf16", o->utf16, "write UTF-16 with a byte order mark, as Windows does");
  exp->callback([o, &common] { common.status = Export(*o); });

  CLI::App* imp = cat->add_subcommand(
      "import",
      "bring the entries of FILE (- for stdin) into the catalogue, all of them or none; an "
      "entry the catalogue holds with other values is changed only with --replace");
  imp->add_option("FILE", o->file, "the file to read")->required();
  imp->add_flag("--replace", o->replace, "change entries the catalogue holds otherwise");
  imp->add_flag("--dry-run", o->dryRun, "say what would be done, and do nothing");
  imp->callback([o, &common] { common.status = Import(*o); });
}

}  // namespace zorvan
