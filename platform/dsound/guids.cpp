// Class and interface identifiers. Nothing outside this program reads them, so
// they are our own values; only the two that files and the object model fix
// (IUnknown, integer PCM in the extensible wave format) keep their usual values.
#include "dsound/dsound.h"

namespace {
constexpr GUID SoundId(std::uint16_t n) {
    return GUID{0x4B564C00u + n, 0x5A45, 0x4C4B, {0x83, 0x11, 0x44, 0x53, 0x4F, 0x55, 0x4E, 0x44}};
}
} // namespace

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

const CLSID CLSID_DirectSound8 = SoundId(0x01);
const IID IID_IDirectSound8 = SoundId(0x02);
const IID IID_IDirectSoundBuffer = SoundId(0x03);
const IID IID_IDirectSoundBuffer8 = SoundId(0x04);
const GUID GUID_All_Objects = SoundId(0x05);

const GUID GUID_DSFX_STANDARD_CHORUS = SoundId(0x10);
const GUID GUID_DSFX_STANDARD_COMPRESSOR = SoundId(0x11);
const GUID GUID_DSFX_STANDARD_DISTORTION = SoundId(0x12);
const GUID GUID_DSFX_STANDARD_ECHO = SoundId(0x13);
const GUID GUID_DSFX_STANDARD_FLANGER = SoundId(0x14);
const GUID GUID_DSFX_STANDARD_GARGLE = SoundId(0x15);
const GUID GUID_DSFX_STANDARD_I3DL2REVERB = SoundId(0x16);
const GUID GUID_DSFX_STANDARD_PARAMEQ = SoundId(0x17);

const IID IID_IDirectSoundFXChorus8 = SoundId(0x20);
const IID IID_IDirectSoundFXCompressor8 = SoundId(0x21);
const IID IID_IDirectSoundFXDistortion8 = SoundId(0x22);
const IID IID_IDirectSoundFXEcho8 = SoundId(0x23);
const IID IID_IDirectSoundFXFlanger8 = SoundId(0x24);
const IID IID_IDirectSoundFXGargle8 = SoundId(0x25);
const IID IID_IDirectSoundFXI3DL2Reverb8 = SoundId(0x26);
const IID IID_IDirectSoundFXParamEq8 = SoundId(0x27);
