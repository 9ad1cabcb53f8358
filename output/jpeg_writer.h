#pragma once
// Assembles the JPEG file from image into image.output_stream.
bool write_jpeg();
