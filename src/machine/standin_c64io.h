/*
 * standin_c64io.h - entry points of the expansion I/O dispatch, the two
 * CIAs and the machine's device glue that the memory map and the traps
 * call. The dispatch and the glue are built (c64io.h, c64glue.h, c64.h);
 * the CIA entry points are stand-ins until the CIA glue is built.
 */
#pragma once

#include "machine/c64.h"
#include "machine/c64glue.h"
#include "machine/c64io.h"
#include "machine/standin_chips.h"
