"""qex: packs JPEG files into compact files that give them back byte for byte.

    import qex
    packed = qex.pack(jpeg_bytes)           # proven before it returns
    assert qex.unpack(packed) == jpeg_bytes
    qex.info(packed)["jpeg_size"]

    stream = qex.compress(any_bytes)        # a qex stream: JPEG files inside packed too
    assert qex.decompress(stream) == any_bytes
    qex.info(stream)["jpeg_files"]          # read from its records alone
    compressor = qex.Compressor()           # pieces in, output as it comes
    out = compressor.compress(piece) + compressor.flush()

A thin layer over libqex.so.0 (ctypes): every call makes a context of its
own, so calls on different threads do not share one. Failures raise
qex.Error, whose message is the library's and whose status is its code.
"""
import ctypes

from . import _library

__all__ = ["Error", "pack", "unpack", "info", "version", "compress", "decompress", "Compressor", "Decompressor"]


class Error(Exception):
    """A call of libqex that failed: str(error) is the library's message,
    error.status its status code (qex_status in qex.h)."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def _load():
    # The library the module was built or installed with, else the one the
    # system's search finds.
    for name in (_library.PATH, "libqex.so.0"):
        try:
            return ctypes.CDLL(name)
        except OSError:
            continue
    raise ImportError("qex: libqex.so.0 cannot be loaded")


_lib = _load()

_QEX_OK = 0
_QEX_ERROR_TOO_SMALL = 3
_PARAM_THREADS = 1
_PARAM_LEVEL = 3
_PARAM_STREAM_MEMORY = 8
_KINDS = {0: "unknown", 1: "jpeg", 2: "compact", 3: "container"}

_size_p = ctypes.POINTER(ctypes.c_size_t)
_lib.qex_version.restype = ctypes.c_char_p
_lib.qex_version.argtypes = []
_lib.qex_create_context.restype = ctypes.c_void_p
_lib.qex_create_context.argtypes = []
_lib.qex_free_context.restype = None
_lib.qex_free_context.argtypes = [ctypes.c_void_p]
_lib.qex_set_parameter.restype = ctypes.c_int
_lib.qex_set_parameter.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int64]
_lib.qex_error_message.restype = ctypes.c_char_p
_lib.qex_error_message.argtypes = [ctypes.c_void_p]
_lib.qex_pack_bound.restype = ctypes.c_size_t
_lib.qex_pack_bound.argtypes = [ctypes.c_size_t]
_lib.qex_pack.restype = ctypes.c_int
_lib.qex_pack.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t,
                          _size_p]
_lib.qex_unpacked_size.restype = ctypes.c_int
_lib.qex_unpacked_size.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint64)]
_lib.qex_unpack.restype = ctypes.c_int
_lib.qex_unpack.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t,
                            _size_p]


class _Component(ctypes.Structure):
    _fields_ = [("id", ctypes.c_int), ("h_sampling", ctypes.c_int), ("v_sampling", ctypes.c_int),
                ("quant_table", ctypes.c_int), ("blocks_per_row", ctypes.c_int), ("block_rows", ctypes.c_int),
                ("block_count", ctypes.c_int64)]


class _Scan(ctypes.Structure):
    _fields_ = [("readable", ctypes.c_int), ("component_count", ctypes.c_int),
                ("component_ids", ctypes.c_int * 4), ("spectral_start", ctypes.c_int),
                ("spectral_end", ctypes.c_int), ("approx_high", ctypes.c_int), ("approx_low", ctypes.c_int),
                ("restart_interval", ctypes.c_int), ("extra_restart_markers", ctypes.c_int)]


class _Embedded(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_uint64), ("size", ctypes.c_uint64), ("packed_size", ctypes.c_uint64),
                ("kind", ctypes.c_char_p)]


class _Info(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("input_size", ctypes.c_uint64), ("format_version", ctypes.c_int),
                ("container_readable", ctypes.c_int), ("level", ctypes.c_int), ("model_name", ctypes.c_char_p),
                ("has_checksum", ctypes.c_int),
                ("jpeg_size", ctypes.c_uint64), ("checksum", ctypes.c_uint64),
                ("container_size", ctypes.c_uint64), ("band_count", ctypes.c_uint32),
                ("band_bytes", ctypes.c_uint64), ("skeleton_size", ctypes.c_uint32),
                ("skeleton_packed_size", ctypes.c_uint32), ("layout_readable", ctypes.c_int),
                ("layout_problem", ctypes.c_char_p), ("container_version", ctypes.c_int),
                ("whole_file", ctypes.c_int), ("has_image", ctypes.c_int), ("frame_marker", ctypes.c_int),
                ("frame_name", ctypes.c_char_p), ("frame_readable", ctypes.c_int),
                ("frame_problem", ctypes.c_char_p), ("precision", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("component_count", ctypes.c_int), ("components", _Component * 4),
                ("scan_count", ctypes.c_size_t), ("scans", ctypes.POINTER(_Scan)),
                ("other_segments", ctypes.c_char_p), ("has_padding_bit", ctypes.c_int),
                ("padding_bit", ctypes.c_int), ("has_trailing_size", ctypes.c_int),
                ("trailing_size", ctypes.c_uint64), ("recorded_count", ctypes.c_size_t),
                ("recorded", ctypes.POINTER(ctypes.c_char_p)), ("why", ctypes.c_char_p),
                ("converts", ctypes.c_int), ("works", ctypes.c_int), ("rebuilt_size", ctypes.c_uint64),
                ("problem", ctypes.c_char_p), ("embedded_count", ctypes.c_size_t),
                ("embedded", ctypes.POINTER(_Embedded)), ("packed_size", ctypes.c_uint64)]


_write_function = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
for _start in (_lib.qex_start_compressing, _lib.qex_start_decompressing):
    _start.restype = ctypes.c_void_p
    _start.argtypes = [ctypes.c_void_p, _write_function, ctypes.c_void_p]
_lib.qex_stream_push.restype = ctypes.c_int
_lib.qex_stream_push.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.qex_stream_finish.restype = ctypes.c_int
_lib.qex_stream_finish.argtypes = [ctypes.c_void_p]
_lib.qex_stream_error_message.restype = ctypes.c_char_p
_lib.qex_stream_error_message.argtypes = [ctypes.c_void_p]
_lib.qex_free_stream.restype = None
_lib.qex_free_stream.argtypes = [ctypes.c_void_p]

_lib.qex_inspect.restype = ctypes.c_int
_lib.qex_inspect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Info)]


class _StreamSurvey(ctypes.Structure):
    _fields_ = [("stream_size", ctypes.c_uint64), ("contents_size", ctypes.c_uint64), ("streams", ctypes.c_uint32),
                ("format_version", ctypes.c_int), ("chunk_size_limit", ctypes.c_uint64),
                ("chunks", ctypes.c_uint64), ("largest_chunk", ctypes.c_uint64), ("jpeg_files", ctypes.c_uint64),
                ("jpeg_repeats", ctypes.c_uint64), ("jpeg_bytes", ctypes.c_uint64),
                ("jpeg_packed_bytes", ctypes.c_uint64), ("cut_short", ctypes.c_int),
                ("problem_chunk", ctypes.c_uint64), ("problem_offset", ctypes.c_uint64),
                ("problem", ctypes.c_char_p)]


_lib.qex_is_stream.restype = ctypes.c_int
_lib.qex_is_stream.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
_lib.qex_survey_stream.restype = ctypes.c_int
_lib.qex_survey_stream.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                   ctypes.POINTER(_StreamSurvey)]


def version():
    """The library's version, "0.1.0"."""
    return _lib.qex_version().decode()


class _Context:
    def __init__(self, threads=None):
        self.handle = _lib.qex_create_context()
        if not self.handle:
            raise MemoryError("qex: no memory for a context")
        if threads is not None:
            self.check(_lib.qex_set_parameter(self.handle, _PARAM_THREADS, int(threads)))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        _lib.qex_free_context(self.handle)

    def check(self, status):
        if status != _QEX_OK:
            raise Error(status, _lib.qex_error_message(self.handle).decode(errors="replace"))


def _call_growing(context, call, data, capacity):
    # The library tells the size it needs when the buffer is too small.
    written = ctypes.c_size_t(0)
    out = ctypes.create_string_buffer(max(capacity, 1))
    status = call(context.handle, data, len(data), out, capacity, ctypes.byref(written))
    if status == _QEX_ERROR_TOO_SMALL:
        out = ctypes.create_string_buffer(max(written.value, 1))
        status = call(context.handle, data, len(data), out, written.value, ctypes.byref(written))
    context.check(status)
    return out.raw[:written.value]


def pack(data, threads=None, level=None):
    """The proven packed file (a compact file) of the JPEG file `data`.
    `threads`: how many threads the call uses (default one per core); the
    bytes do not depend on it. `level`: 1 (fastest) to 9 (smallest), 5 by
    default."""
    data = bytes(data)
    with _Context(threads) as context:
        if level is not None:
            context.check(_lib.qex_set_parameter(context.handle, _PARAM_LEVEL, int(level)))
        return _call_growing(context, _lib.qex_pack, data, _lib.qex_pack_bound(len(data)))


def unpack(data, threads=None):
    """The JPEG file of a packed file, checked against the length and
    checksum a compact file states."""
    data = bytes(data)
    stated = ctypes.c_uint64(0)
    capacity = len(data) * 2 + 65536
    if _lib.qex_unpacked_size(data, len(data), ctypes.byref(stated)) == _QEX_OK:
        capacity = stated.value
    with _Context(threads) as context:
        return _call_growing(context, _lib.qex_unpack, data, capacity)


def _text(value):
    return value.decode(errors="replace") if value else ""


def _stream_info(data):
    # A qex stream, from its records (qex_survey_stream).
    record = _StreamSurvey()
    with _Context() as context:
        status = _lib.qex_survey_stream(context.handle, data, len(data), ctypes.byref(record))
        result = {"kind": "stream", "input_size": len(data), "works": status == _QEX_OK,
                  "problem": _text(record.problem)}
        result.update((name, getattr(record, name)) for name, _ in _StreamSurvey._fields_
                      if name not in ("stream_size", "cut_short", "problem_chunk", "problem_offset", "problem"))
        if status != _QEX_OK:
            result.update(cut_short=bool(record.cut_short), problem_chunk=record.problem_chunk,
                          problem_offset=record.problem_offset)
            error = Error(status, _lib.qex_error_message(context.handle).decode(errors="replace"))
            error.info = result
            raise error
        return result


def info(data):
    """What `qex info` shows of a JPEG file, a packed file or a qex stream,
    as a dict. Raises qex.Error when a JPEG file does not pack, a packed
    file does not give its JPEG file or a stream's records do not read back;
    the exception then carries the dict too (error.info). A stream is read
    from its records alone (kind "stream": its chunks and the JPEG files
    packed in them; a failure's place in problem_chunk and problem_offset);
    qex.decompress checks its contents."""
    data = bytes(data)
    if _lib.qex_is_stream(data, len(data)):
        return _stream_info(data)
    record = _Info()
    with _Context() as context:
        status = _lib.qex_inspect(context.handle, data, len(data), ctypes.byref(record))
        result = {
            "kind": _KINDS.get(record.kind, "unknown"),
            "input_size": record.input_size,
            "format_version": record.format_version,
            "works": bool(record.works),
            "problem": _text(record.problem),
        }
        if record.has_checksum:
            result.update(level=record.level, model=_text(record.model_name))
            result.update(jpeg_size=record.jpeg_size, checksum="%016x" % record.checksum,
                          band_count=record.band_count, band_bytes=record.band_bytes,
                          skeleton_size=record.skeleton_size, skeleton_packed_size=record.skeleton_packed_size)
        if record.container_size:
            result["container_size"] = record.container_size
        if record.works:
            result["rebuilt_size"] = record.rebuilt_size
        if record.packed_size:
            result["packed_size"] = record.packed_size
        if record.layout_readable:
            result["container_version"] = record.container_version
            result["whole_file"] = bool(record.whole_file)
        if record.has_image and record.frame_marker:
            frame = {"name": _text(record.frame_name), "readable": bool(record.frame_readable)}
            if record.frame_readable:
                frame.update(precision=record.precision, width=record.width, height=record.height,
                             components=[{name: getattr(record.components[c], name)
                                          for name, _ in _Component._fields_}
                                         for c in range(record.component_count)])
            else:
                frame["problem"] = _text(record.frame_problem)
            result["frame"] = frame
            scans = []
            for s in range(record.scan_count):
                scan = record.scans[s]
                if not scan.readable:
                    scans.append({"readable": False})
                    continue
                scans.append({"readable": True,
                              "component_ids": list(scan.component_ids)[:scan.component_count],
                              "spectral": [scan.spectral_start, scan.spectral_end],
                              "approximation": [scan.approx_high, scan.approx_low],
                              "restart_interval": scan.restart_interval,
                              "extra_restart_markers": scan.extra_restart_markers})
            result["scans"] = scans
            result["other_segments"] = _text(record.other_segments).split()
        if record.has_padding_bit:
            result["padding_bit"] = None if record.padding_bit < 0 else record.padding_bit
        if record.has_trailing_size:
            result["trailing_size"] = record.trailing_size
        result["recorded"] = [_text(record.recorded[i]) for i in range(record.recorded_count)]
        if record.embedded_count:
            result["embedded"] = [{"kind": _text(record.embedded[i].kind), "offset": record.embedded[i].offset,
                                   "size": record.embedded[i].size, "packed_size": record.embedded[i].packed_size}
                                  for i in range(record.embedded_count)]
        if record.why:
            result["why"] = _text(record.why)
        if status != _QEX_OK:
            error = Error(status, _lib.qex_error_message(context.handle).decode(errors="replace"))
            error.info = result
            raise error
        return result


class _Stream:
    """A compressor or decompressor: bytes pushed in, the output gathered as
    the library writes it (on the pushing thread, within the calls)."""

    def __init__(self, compressing, threads, level, memory):
        self._pieces = []
        self._write = _write_function(self._take)  # kept alive with the stream
        with _Context(threads) as context:
            if level is not None:
                context.check(_lib.qex_set_parameter(context.handle, _PARAM_LEVEL, int(level)))
            if memory is not None:
                context.check(_lib.qex_set_parameter(context.handle, _PARAM_STREAM_MEMORY, int(memory)))
            start = _lib.qex_start_compressing if compressing else _lib.qex_start_decompressing
            self._handle = start(context.handle, self._write, None)
        if not self._handle:
            raise MemoryError("qex: no memory or threads for a stream")

    def _take(self, _user, data, count):
        self._pieces.append(ctypes.string_at(data, count))
        return 0

    def _gathered(self):
        out = b"".join(self._pieces)
        self._pieces = []
        return out

    def _check(self, status):
        if status != _QEX_OK:
            raise Error(status, _lib.qex_stream_error_message(self._handle).decode(errors="replace"))

    def _push(self, data):
        data = bytes(data)
        self._check(_lib.qex_stream_push(self._handle, data, len(data)))
        return self._gathered()

    def flush(self):
        """Ends the input: the rest of the output (for a decompressor, an
        error unless the stream ended with its end mark)."""
        self._check(_lib.qex_stream_finish(self._handle))
        return self._gathered()

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle:
            _lib.qex_free_stream(handle)
            self._handle = None


class Compressor(_Stream):
    """Compresses any bytes into a qex stream, piece by piece: compress(data)
    gives the output ready so far, flush() the rest. `threads`: the chunks'
    threads (default one per core); `level`: the JPEG files' level; `memory`:
    the bytes the coder holds at most (256 MiB by default)."""

    def __init__(self, threads=None, level=None, memory=None):
        super().__init__(True, threads, level, memory)

    def compress(self, data):
        return self._push(data)


class Decompressor(_Stream):
    """Decompresses a qex stream piece by piece: decompress(data) gives the
    bytes ready so far, flush() the rest and checks the stream's end."""

    def __init__(self, threads=None, memory=None):
        super().__init__(False, threads, None, memory)

    def decompress(self, data):
        return self._push(data)


def compress(data, threads=None, level=None):
    """The qex stream of any bytes (every JPEG file in them packed too)."""
    compressor = Compressor(threads, level)
    return compressor.compress(data) + compressor.flush()


def decompress(data, threads=None):
    """The bytes of a qex stream (or of several one after the other)."""
    decompressor = Decompressor(threads)
    return decompressor.decompress(data) + decompressor.flush()
