// Every field of verify's verdict and dry-run report as one text, so that two ways of reaching
// them (the payload streamed, or held once for both) can be compared whole, and a difference
// shows as a line. Header-only: its users link selfpatch_verify themselves.
#pragma once

#include <string>

#include "engine/digest.h"
#include "tools/verify/verify_package.h"

namespace verify_texts {

inline std::string Of(const Finding& f) {
  return FaultId(f.fault) + std::string(" [") + f.site.path + "] " + FindingText(f) + "\n";
}

}  // namespace verify_texts

inline std::string VerdictText(const PackageVerdict& v) {
  std::string t = "size " + std::to_string(v.package_size) + "\n";
  if (v.has_header)
    t += "header " + std::to_string(v.header_size) + " base " + std::to_string(v.header.base_version) + " flags " +
         std::to_string(v.header.flags) + " md5 " + DigestHex(DigestFrom(v.header.payload_md5)) + " payload " +
         std::to_string(v.header.payload_size) + "\n";
  t += "stored " + std::to_string(v.stored_size) + "\n";
  if (v.has_payload) t += "computed " + DigestHex(v.computed_md5) + "\n";
  t += "entries " + std::to_string(v.entry_count) + " " + std::to_string(v.skip_entries) + " " +
       std::to_string(v.whole_entries) + " " + std::to_string(v.in_place_entries) + "\nretouched";
  for (uint32_t i : v.retouched) t += " " + std::to_string(i);
  t += "\nfault " + verify_texts::Of(v.fault);
  for (const Finding& w : v.warnings) t += "warning " + verify_texts::Of(w);
  return t;
}

inline std::string ReportText(const AgainstReport& r) {
  std::string t = "accepted " + std::to_string(r.game_dir_accepted) + " installed " +
                  std::to_string(r.installed_version) + " base " + std::to_string(r.base_version) + " matches " +
                  std::to_string(r.version_matches) + "\n";
  for (const FileReport& f : r.files) {
    t += std::to_string(f.entry_index) + " [" + f.path + "] " + std::to_string(static_cast<int>(f.kind)) + " " +
         FileStatusId(f.status) + " " + f.problem + " " + f.detail;
    if (f.has_found_md5) t += " found " + DigestHex(f.found_md5);
    if (f.has_result_md5) t += " result " + DigestHex(f.result_md5);
    t += "\n";
  }
  t += "counts " + std::to_string(r.ok) + " " + std::to_string(r.missing) + " " + std::to_string(r.differs) + " " +
       std::to_string(r.would_fail) + "\nfailure " + r.failure + "\n";
  return t;
}
