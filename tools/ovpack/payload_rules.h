// The payload check of `ovpack build`: the rules and the words of every
// refusal come from payload/payload_rules.txt, compiled in, which the CMake
// build's configure step reads too (payload/check_payload.cmake).
#ifndef ORVANE_OVPACK_PAYLOAD_RULES_H
#define ORVANE_OVPACK_PAYLOAD_RULES_H

#include <string>
#include <vector>

namespace payload {

// The eight archive names and the programs (without ".exe") SETUPBASE must
// hold at its top, in the table's order.
const std::vector<std::string>& Archives();
const std::vector<std::string>& Programs();

// The text of rule `key` with its placeholders filled ({names} joined by ", ").
std::string Text(const std::string& key, const std::string& dir, const std::vector<std::string>& names = {},
                 const std::string& found = std::string());

// Checks the payload folder `dir`. `readyArchives`: a file NAME.ovarc may
// stand in for the folder NAME (the programs inside a ready SETUPBASE.ovarc
// are then the caller's to check, with CheckPrograms). Appends one message per
// fault to `faults`; true when there is none.
bool Check(const std::string& dir, bool readyArchives, std::vector<std::string>* faults);

// The program checks alone, on the files of SETUPBASE given by their paths
// relative to it ('/' or '\\' separated).
void CheckPrograms(const std::string& dir, const std::vector<std::string>& setupbaseFiles,
                   std::vector<std::string>* faults);

}  // namespace payload

#endif
