#pragma once
// Reads one container from image.input_stream into image (version, header,
// coefficient arrays, padding bit, extra restart counts, trailing data).
bool read_container();
