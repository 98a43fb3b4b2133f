#pragma once

/*
 * The 23 exports of ThrongwellX42: the whole face of the effect library.
 *
 * A host loads the library, asks for the identity, creates an effect
 * instance, negotiates a wave format, sets and reads the 21 parameters, and
 * hands over blocks of interleaved stereo frames to be transformed in place.
 *
 * Calling order the library relies on:
 *   1. identity queries and DelphiDDXSDKVersion at any time;
 *   2. DelphiCreateEffect before any per-instance call, DelphiFreeEffect last;
 *   3. DelphiCheckInputFormat / DelphiSetInputFormat before audio (until a
 *      format is set the clones work at 44100 Hz). DelphiSetInputFormat may
 *      also come from another thread while blocks run: a block takes the
 *      sample format and the channel count once, together, when it starts,
 *      and keeps them to its end, so a new format applies from the next
 *      block on; a host hands every block in the format in force when the
 *      block starts (a block already running is never reinterpreted);
 *   4. DelphiStartTransform, any number of DelphiTransformInPlace,
 *      DelphiStopTransform; parameter calls at any time, from any thread;
 *   5. editor: DelphiGetEditorSize (optional), DelphiCreateEditor,
 *      DelphiConnectEditor, DelphiFocusEditor, DelphiDestroyEditor before
 *      DelphiFreeEffect.
 *
 * Booleans come back as -1 (true) and 0 (false). Text buffers must hold
 * maxLength + 1 bytes. On 32-bit Windows every export is __stdcall and
 * exported under its plain name.
 *
 * Threads. Each export below says which thread may call it and whether it
 * is real-time safe: "real time" means it never allocates, frees, locks or
 * waits, so a host's audio thread may call it. The set-up calls of one
 * instance (format, parameters, start, editor connection and focus) are
 * serialised by a lock of that instance that its audio path never takes;
 * they may come from any threads at once. Every export masks the
 * floating-point exceptions and sets round-to-nearest on the calling thread
 * for its own duration, and gives the caller's state back on the way out.
 */

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define DDX_CALL __stdcall
#else
#define DDX_CALL
#endif

#if defined(_WIN32)
#define DDX_EXPORT
#else
#define DDX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An effect instance, as handed out by DelphiCreateEffect. */
typedef struct DDXEffect* DDXHandle;

/* The wave-format record is the platform's packed WAVEFORMATEX: format tag
 * (u16, offset 0), channels (u16, offset 2), samples per second (u32,
 * offset 4), bits per sample (u16, offset 14). 18 bytes in all. */
enum { DDX_WAVEFORMAT_SIZE = 18 };

/* The parameter indices of DelphiSetParameter and DelphiGetParameter: the
 * 21 parameters of the effect, each stored as a float, normally 0..1
 * (throngwell/parameters.h gives their names, units, ranges and defaults).
 * DDX_PARAM_TRACKING is a spare slot beyond them that the Windows hosts
 * never set: below 0.5 the octave sections track pitch as the original
 * effect did (Classic), from 0.5 on with the refined tracker. Other indices
 * up to 31 are stored and change nothing. */
enum {
  DDX_PARAM_CLONES = 0,
  DDX_PARAM_TIMING = 1,
  DDX_PARAM_VIBRATO_DEPTH = 2,
  DDX_PARAM_VIBRATO_RATE = 3,
  DDX_PARAM_VIBRATO_RANDOM = 4,
  DDX_PARAM_SPLIT = 5,
  DDX_PARAM_BASS_FORMANTS = 6,
  DDX_PARAM_BASS_LEVEL = 7,
  DDX_PARAM_ALTO_FORMANTS = 8,
  DDX_PARAM_ALTO_LEVEL = 9,
  DDX_PARAM_SECTION = 10,
  DDX_PARAM_FOCUS = 11,
  DDX_PARAM_BALANCE = 12,
  DDX_PARAM_MIX = 13,
  DDX_PARAM_DRY_DELAY = 14,
  DDX_PARAM_DYNAMICS_DEPTH = 15,
  DDX_PARAM_DYNAMICS_RATE = 16,
  DDX_PARAM_DYNAMICS_RANDOM = 17,
  DDX_PARAM_UNISON_FORMANTS = 18,
  DDX_PARAM_UNISON_LEVEL = 19,
  DDX_PARAM_GAIN = 20,
  DDX_PARAM_COUNT = 21, /* the parameters the boundary carries */
  DDX_PARAM_TRACKING = 21
};

/* 400. Any thread, any time; real time. */
DDX_EXPORT int32_t DDX_CALL DelphiDDXSDKVersion(void);
/* Identity (16-byte GUIDs, NUL-terminated texts): any thread, any time, also
 * before an effect exists. Not real time (the texts are converted). */
DDX_EXPORT int32_t DDX_CALL DelphiEffectCLSID(void* guid16);
DDX_EXPORT int32_t DDX_CALL DelphiPropertiesCLSID(void* guid16);
DDX_EXPORT int32_t DDX_CALL DelphiEffectName(char* buffer, int32_t maxLength);
DDX_EXPORT int32_t DDX_CALL DelphiEffectDesc(char* buffer, int32_t maxLength);
DDX_EXPORT int32_t DDX_CALL DelphiEffectHelpFile(char* buffer, int32_t maxLength);
DDX_EXPORT int32_t DDX_CALL DelphiPropertiesName(char* buffer, int32_t maxLength);
/* A new instance. Any thread but the audio thread; allocates. */
DDX_EXPORT DDXHandle DDX_CALL DelphiCreateEffect(void);
/* Frees the instance (a null handle is ignored). Any thread, once no other
 * call on the instance runs and its editor is destroyed; frees. */
DDX_EXPORT int32_t DDX_CALL DelphiFreeEffect(DDXHandle effect);
/* -1 for a format the effect takes (16-bit PCM or 32-bit float, two
 * channels), else 0. Any thread; real time. */
DDX_EXPORT int32_t DDX_CALL DelphiCheckInputFormat(DDXHandle effect, const void* waveFormat);
/* Takes a format and reconfigures for its rate (new rings for a new rate).
 * A set-up call: any thread but the audio thread, also while blocks run
 * (the next block takes it); locks and allocates. */
DDX_EXPORT int32_t DDX_CALL DelphiSetInputFormat(DDXHandle effect, const void* waveFormat);
/* Stores a value, shows it on a connected editor and reconfigures when it
 * changes something. A set-up call: any thread but the audio thread, also
 * while blocks run (the next block takes it); locks and may allocate. */
DDX_EXPORT int32_t DDX_CALL DelphiSetParameter(DDXHandle effect, int32_t index, float value);
/* The stored value (0 for an index outside 0..31). Any thread; real time. */
DDX_EXPORT float DDX_CALL DelphiGetParameter(DDXHandle effect, int32_t index);
/* Whether a value changed (through the exports or the editor) since the
 * flag was last cleared, and setting or clearing the flag. Any thread;
 * real time. */
DDX_EXPORT int32_t DDX_CALL DelphiGetParamsDirty(DDXHandle effect);
DDX_EXPORT int32_t DDX_CALL DelphiSetParamsDirty(DDXHandle effect, int32_t flag);
/* Before a run of blocks: frees what earlier changes left behind. A set-up
 * call: any thread but the audio thread; locks and frees. */
DDX_EXPORT int32_t DDX_CALL DelphiStartTransform(DDXHandle effect);
/* After a run of blocks: a request that the next block carries out (it
 * clears the rings and restarts the pitch engine), so a stop never costs a
 * block. Any thread, also while a block runs; real time. */
DDX_EXPORT int32_t DDX_CALL DelphiStopTransform(DDXHandle effect);
/* Transforms frames interleaved frames in place, in the format in force
 * when the block starts. The host's audio thread, one block of an instance
 * at a time (a block that comes in while another of the same instance runs
 * is left as it is); real time once a format is set. */
DDX_EXPORT int32_t DDX_CALL DelphiTransformInPlace(DDXHandle effect, void* buffer, int32_t frames);
/* The editor's size in the screen's pixels (measured once). The host's GUI
 * thread; allocates (the first call makes a form). */
DDX_EXPORT int32_t DDX_CALL DelphiGetEditorSize(int32_t* width, int32_t* height);
/* Makes the editor as a child of parentWindow (an HWND on Windows, an X11
 * window id elsewhere) and hands out its window and its editor object. The
 * host's GUI thread, whose message loop pumps the parent (on X11 the
 * editor pumps its own connection on a thread of its own); allocates. */
DDX_EXPORT int32_t DDX_CALL DelphiCreateEditor(DDXHandle effect, void* parentWindow, void** editorWindow,
                                               void** editorObject);
/* Connects an editor object from DelphiCreateEditor (null disconnects) and
 * shows every value on it. A set-up call: any thread but the audio thread;
 * locks and never waits for the GUI thread (values from other threads are
 * queued for it). */
DDX_EXPORT int32_t DDX_CALL DelphiConnectEditor(DDXHandle effect, void* editorObject);
/* Repaints the editor's controls. Any thread but the audio thread; locks,
 * and from another thread queues the repaint for the GUI thread. */
DDX_EXPORT int32_t DDX_CALL DelphiFocusEditor(DDXHandle effect);
/* Disconnects the editor, then destroys it and its window. The thread that
 * created it, before DelphiFreeEffect; frees, and on X11 joins the
 * editor's event thread. */
DDX_EXPORT int32_t DDX_CALL DelphiDestroyEditor(DDXHandle effect);

#ifdef __cplusplus
}
#endif
