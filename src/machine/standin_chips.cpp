/*
 * standin_chips.cpp - the tune player: a stand-in until it is built.
 *
 * The tune player knows no tune.
 */
#include "machine/standin_chips.h"

#include "core/cmdline.h"
#include "core/translate.h"

namespace {

// The tune player's own switch; the start-up's scan has already set the mode.
int cmdline_zund(const char *, void *)
{
    return 0;
}

const cmdline_option_t psid_cmdline_options[] = {
    {"-zund", CALL_FUNCTION, 0, cmdline_zund, nullptr, nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_SID_PLAYER_MODE, nullptr, nullptr},
    CMDLINE_LIST_END
};

} // namespace

// ---- tune player ------------------------------------------------------------

int psid_resources_init(void)
{
    return 0;
}

int psid_cmdline_options_init(void)
{
    return cmdline_register_options(psid_cmdline_options);
}

int psid_load_file(const char *)
{
    return -1;
}

void psid_init_driver(void)
{
}

void psid_init_tune(void)
{
}

uint32_t psid_frame_tick(void)
{
    return 0;
}
