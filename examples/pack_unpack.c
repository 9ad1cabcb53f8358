/* Packs a JPEG file into a compact file, unpacks it and checks that the
 * bytes came back: pack_unpack photo.jpg photo.qex */
#include <qex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    /* The comma operator prints the usage text, then returns 2; later failures return 1 in the
       same way. */
    if (argc != 3) return fprintf(stderr, "usage: pack_unpack IN.jpg OUT.qex\n"), 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in) return perror(argv[1]), 1;
    /* Static because 64 << 20 is 67,108,864 bytes, more than a typical stack holds. */
    static unsigned char jpeg[64 << 20];
    size_t size = fread(jpeg, 1, sizeof jpeg, in);
    fclose(in);
    qex_context* context = qex_create_context();
    size_t capacity = qex_pack_bound(size), packed_size = 0, unpacked_size = 0;
    unsigned char* packed = malloc(capacity);
    unsigned char* unpacked = malloc(size);
    int status = qex_pack(context, jpeg, size, packed, capacity, &packed_size);
    /* Runs only after a successful pack, so status keeps the first failure. */
    if (status == QEX_OK) status = qex_unpack(context, packed, packed_size, unpacked, size, &unpacked_size);
    if (status != QEX_OK) return fprintf(stderr, "%s: %s\n", argv[1], qex_error_message(context)), 1;
    FILE* out = fopen(argv[2], "wb");
    /* Order matters: a null stream never reaches fwrite, and fclose is tested because buffered
       bytes may fail only when flushed. */
    if (!out || fwrite(packed, 1, packed_size, out) != packed_size || fclose(out)) return perror(argv[2]), 1;
    /* Lengths are compared first, so memcmp runs only when they agree. */
    printf("%s: %zu -> %zu bytes, unpacks %s\n", argv[1], size, packed_size,
           unpacked_size == size && !memcmp(jpeg, unpacked, size) ? "exactly" : "DIFFERENTLY");
    qex_free_context(context);
    free(packed);
    free(unpacked);
    return 0;
}
