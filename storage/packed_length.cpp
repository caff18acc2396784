/*
 * Tells whether a stored file is packed and, if so, gives its unpacked length, by reading only the
 * fixed-size header through the lower layer.
 */
#include "filter/packed/packed_format.h"
#include "platform/last_error_guard.h"
#include "storage/packed_length.h"
#include "storage/stored_file.h"

bool ReadUnpackedLength(const LowerHooks& lower, const WCHAR* name, DWORD* length) {
    // Asking about a file must not change the caller's last error.
    LastErrorGuard keep;
    StoredFile stored(lower, name);
    BYTE header[kPackedHeaderSize] = {};
    // A file shorter than the header fails ReadWhole, so it counts as plain.
    if (!stored.IsOpen() || !stored.ReadWhole(header, sizeof(header)) || !IsPackedMagic(header, sizeof(header))) {
        return false;
    }
    *length = DecodeUnpackedLength(header + sizeof(kPackedMagic));
    return true;
}
