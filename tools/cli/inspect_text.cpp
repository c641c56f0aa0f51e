// PrintInspectText.
#include <cinttypes>
#include <string>

#include "engine/digest.h"
#include "tools/cli/display.h"
#include "tools/cli/inspect_output.h"

namespace {

// An empty digest is shown as "-", in the header and in the entry rows alike.
std::string DigestOrDash(const Digest& digest) { return IsEmptyDigest(digest.data()) ? "-" : DigestHex(digest); }

// Prints as much of the header as was read. The payload md5 row is left open until its verdict, if
// there is one, has been added.
void PrintHeader(const PackageView& view, FILE* out) {
  std::fprintf(out, "magic           \"%s\"\n", MagicText(view.magic).c_str());
  std::fprintf(out, "format version  %u\n", view.format_version);
  std::fprintf(out, "header size     %u\n", view.header_size);
  // With a preamble but no readable header, the report has just the three rows above.
  if (!view.has_header) return;
  const PackageHeader& h = view.header;
  const bool compressed = h.flags & kFlagCompressed;
  std::fprintf(out, "base version    %s (%" PRIu32 ")\n", VersionText(h.base_version).c_str(), h.base_version);
  std::fprintf(out, "flags           0x%02x (%s)\n", h.flags, compressed ? "compressed" : "stored");
  // package_size must be at least kPreambleSize, or this unsigned subtraction wraps. The row is
  // left out when header_size claims more bytes than follow the preamble.
  if (view.header_size <= view.package_size - kPreambleSize)
    std::fprintf(out, "stored payload  %" PRIu32 " bytes\n", view.stored_size);
  std::fprintf(out, "payload size    %" PRIu32 "\n", h.payload_size);
  std::fprintf(out, "payload md5     %s", DigestOrDash(DigestFrom(h.payload_md5)).c_str());
  // Without a payload there is no computed digest to compare, so the header's value stands without
  // a verdict.
  if (view.has_payload) {
    if (view.digest_matches)
      std::fprintf(out, " (matches)");
    else
      std::fprintf(out, " (differs: the payload's is %s)", DigestOrDash(view.computed_md5).c_str());
  }
  std::fprintf(out, "\n");
}

// The total is the number of entries found, which may exceed the rows in the table.
void PrintEntries(const PackageView& view, FILE* out) {
  std::fprintf(out, "entries         %" PRIu32 "\n", view.entry_count);
  if (view.entries.empty()) return;
  std::fprintf(out, "\n%5s  %-8s  %10s  %10s  %6s  %-32s  %-32s  %s\n", "index", "kind", "file size", "data size",
               "blocks", "old md5", "new md5", "path");
  for (const EntryView& e : view.entries) {
    // A dash marks blocks that were not counted, which differs from an in-place entry with 0.
    std::string blocks = e.kind == EntryKind::kInPlace && e.data_inside ? std::to_string(e.blocks) : "-";
    // The widths repeat those of the heading row and must change together with them. The path
    // comes last because its length varies.
    std::fprintf(out, "%5" PRIu32 "  %-8s  %10" PRIu32 "  %10" PRIu32 "  %6s  %-32s  %-32s  %s\n", e.index,
                 KindName(e.kind), e.file_size, e.data_size, blocks.c_str(), DigestOrDash(e.old_md5).c_str(),
                 DigestOrDash(e.new_md5).c_str(), DisplayPath(e.path).c_str());
  }
  // With 25 entries counted and 10 kept, this reports 15 more.
  if (view.entries.size() < view.entry_count)
    std::fprintf(out, "(%" PRIu32 " more entries not shown; --max-entries sets the limit)\n",
                 static_cast<uint32_t>(view.entry_count - view.entries.size()));
}

// Closes the report with the problems and a one-line verdict. Warnings do not affect the verdict.
void PrintProblems(const PackageView& view, FILE* out) {
  std::fprintf(out, "\n");
  for (const Problem& p : view.warnings) std::fprintf(out, "warning [%s]: %s\n", p.rule.c_str(), p.message.c_str());
  for (const Problem& p : view.errors) std::fprintf(out, "error [%s]: %s\n", p.rule.c_str(), p.message.c_str());
  // Errors outrank a payload left alone, and the verdict names the first error's rule even when
  // several are listed.
  if (!view.errors.empty())
    std::fprintf(out, "malformed: %s\n", view.errors.front().rule.c_str());
  else if (!view.not_inspected.empty())
    std::fprintf(out, "payload not inspected: %s\n", view.not_inspected.c_str());
  else
    std::fprintf(out, "well formed\n");
}

}  // namespace

// The view's flags decide which sections appear; a file too short for a preamble gets the package
// row, its problems and the verdict.
void PrintInspectText(const PackageView& view, const std::string& name, FILE* out) {
  std::fprintf(out, "package         %s (%" PRIu32 " bytes)\n", name.c_str(), view.package_size);
  if (view.has_preamble) PrintHeader(view, out);
  if (view.has_payload) PrintEntries(view, out);
  PrintProblems(view, out);
}
