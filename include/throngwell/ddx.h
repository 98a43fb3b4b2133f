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

DDX_EXPORT int32_t DDX_CALL DelphiDDXSDKVersion(void);
DDX_EXPORT int32_t DDX_CALL DelphiEffectCLSID(void* guid16);
DDX_EXPORT int32_t DDX_CALL DelphiPropertiesCLSID(void* guid16);
DDX_EXPORT int32_t DDX_CALL DelphiEffectName(char* buffer, int32_t maxLength);
DDX_EXPORT int32_t DDX_CALL DelphiEffectDesc(char* buffer, int32_t maxLength);
DDX_EXPORT int32_t DDX_CALL DelphiEffectHelpFile(char* buffer, int32_t maxLength);
DDX_EXPORT int32_t DDX_CALL DelphiPropertiesName(char* buffer, int32_t maxLength);
DDX_EXPORT DDXHandle DDX_CALL DelphiCreateEffect(void);
DDX_EXPORT int32_t DDX_CALL DelphiFreeEffect(DDXHandle effect);
DDX_EXPORT int32_t DDX_CALL DelphiCheckInputFormat(DDXHandle effect, const void* waveFormat);
DDX_EXPORT int32_t DDX_CALL DelphiSetInputFormat(DDXHandle effect, const void* waveFormat);
DDX_EXPORT int32_t DDX_CALL DelphiSetParameter(DDXHandle effect, int32_t index, float value);
DDX_EXPORT float DDX_CALL DelphiGetParameter(DDXHandle effect, int32_t index);
DDX_EXPORT int32_t DDX_CALL DelphiGetParamsDirty(DDXHandle effect);
DDX_EXPORT int32_t DDX_CALL DelphiSetParamsDirty(DDXHandle effect, int32_t flag);
DDX_EXPORT int32_t DDX_CALL DelphiStartTransform(DDXHandle effect);
DDX_EXPORT int32_t DDX_CALL DelphiStopTransform(DDXHandle effect);
DDX_EXPORT int32_t DDX_CALL DelphiTransformInPlace(DDXHandle effect, void* buffer, int32_t frames);
DDX_EXPORT int32_t DDX_CALL DelphiGetEditorSize(int32_t* width, int32_t* height);
DDX_EXPORT int32_t DDX_CALL DelphiCreateEditor(DDXHandle effect, void* parentWindow, void** editorWindow,
                                               void** editorObject);
DDX_EXPORT int32_t DDX_CALL DelphiConnectEditor(DDXHandle effect, void* editorObject);
DDX_EXPORT int32_t DDX_CALL DelphiFocusEditor(DDXHandle effect);
DDX_EXPORT int32_t DDX_CALL DelphiDestroyEditor(DDXHandle effect);

#ifdef __cplusplus
}
#endif
