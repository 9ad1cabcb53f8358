#pragma once
// Assembles the JPEG file from image into image.output.
bool write_jpeg();
