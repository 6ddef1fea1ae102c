// wildcard.cpp - robustness target for DOS wildcard matching
// (host_wildcard_match). Input: pattern NUL name. Checks the rules that hold
// for every pattern: letters match without regard to case, "*.*" matches
// every name, a name without wildcards matches itself, and a name still
// matches when one of its characters in the pattern becomes "?" or a whole
// field becomes "*".
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "host/host.h"

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t cut = in.find('\0');
    std::string pat = in.substr(0, cut);
    std::string name = cut == std::string::npos ? std::string("FILE.TXT") : in.substr(cut + 1);
    // a C string ends at the first NUL
    name = name.substr(0, name.find('\0'));

    bool m = host_wildcard_match(pat.c_str(), name.c_str());
    FUZZ_CHECK(m == host_wildcard_match(upper(pat).c_str(), lower(name).c_str()), "case: [%s] [%s]",
               pat.c_str(), name.c_str());
    FUZZ_CHECK(host_wildcard_match("*.*", name.c_str()), "*.* [%s]", name.c_str());
    bool wild_name = name.find_first_of("*?") != std::string::npos;
    if (!wild_name) {
        FUZZ_CHECK(host_wildcard_match(name.c_str(), name.c_str()), "self [%s]", name.c_str());
        if (!name.empty() && name != "." && name != "..") {
            std::string q = name;
            size_t at = static_cast<size_t>(data[0]) % q.size();
            if (q[at] != '.') {
                q[at] = '?';
                FUZZ_CHECK(host_wildcard_match(q.c_str(), name.c_str()), "? [%s] [%s]", q.c_str(),
                           name.c_str());
            }
            size_t dot = name.rfind('.');
            std::string star_base = dot == std::string::npos ? "*" : "*" + name.substr(dot);
            FUZZ_CHECK(host_wildcard_match(star_base.c_str(), name.c_str()), "* base [%s] [%s]",
                       star_base.c_str(), name.c_str());
            if (dot != std::string::npos) {
                std::string star_ext = name.substr(0, dot) + ".*";
                FUZZ_CHECK(host_wildcard_match(star_ext.c_str(), name.c_str()), "* ext [%s] [%s]",
                           star_ext.c_str(), name.c_str());
            }
        }
    }
    return 0;
}
