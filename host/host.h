// Everything a module may call in the host, in one include.
#pragma once

#include "host/args.h"
#include "host/forms.h"
#include "host/input.h"
#include "host/lineio.h"
#include "host/link.h"
#include "host/output.h"
#include "host/records.h"
#include "host/server.h"
#include "host/textfile.h"
