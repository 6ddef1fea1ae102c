// The disc catalogue of a catalogue session as the install run reads it.
#include "bbsinstall/bbsinstall.h"

namespace {

int read_entry(int n, CatalogEntry* out, void* user) {
    return cat_read_entry(*static_cast<const CatalogSession*>(user), n, out);
}

}  // namespace

InstallCatalog bbs_install_catalog(CatalogSession& s) {
    InstallCatalog c;
    c.count = s.header.count;
    c.read = read_entry;
    c.user = &s;
    c.categories = s.categories;
    c.category_count = s.category_count;
    return c;
}
