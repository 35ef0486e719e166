// CRT cartridge files: the header, the generic layouts and the bank loops
// on hostile files, through the attach the user's option or menu takes.
// A success must leave the cartridge it reports attached with its lines
// claimed (the generic ones); a failure must leave nothing attached.
#include <cstdlib>

#include "cartridge/cartridge.h"
#include "fuzz_common.h"
#include "machine/c64io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file(".crt");
    const char *path = file.write(data, size);

    const int result = cart_attach(CARTRIDGE_CRT, path);
    if (result == 0) {
        const int type = cart_resolved_type();
        if (cart_attached_type() != CARTRIDGE_CRT || cart_state.type != type) {
            abort();
        }
        const bool generic = type == CARTRIDGE_GENERIC_8KB || type == CARTRIDGE_GENERIC_16KB || type == CARTRIDGE_ULTIMAX;
        if (generic && c64io_romh_owner() == nullptr && c64io_roml_owner() == nullptr) {
            abort();
        }
    } else if (result != -1 || cart_attached_type() != CARTRIDGE_NONE || cart_state.type != CARTRIDGE_NONE
               || c64io_roml_owner() != nullptr || c64io_romh_owner() != nullptr) {
        abort();
    }
    cart_detach();
    if (c64io_roml_owner() != nullptr || c64io_romh_owner() != nullptr) {
        abort();
    }
    return 0;
}
