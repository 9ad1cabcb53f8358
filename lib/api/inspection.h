// qex_inspect's and qex_list's work: the record of what a JPEG file or a
// packed file is, in full or as a line of a list.
#pragma once
#include "api/packed_file.h"

// Fills `info` (its words kept in context.inspection); the status of
// qex_inspect.
int inspect_bytes(qex_context& context, api_bytes data, qex_info& info);

// Fills `listing` (its words kept in context.inspection); the status of
// qex_list.
int list_bytes(qex_context& context, api_bytes data, qex_listing& listing);
