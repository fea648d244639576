// The host's image blender: an opaque copy of one picture onto another (SettingsEffectImageBlender).
#pragma once

#include "Host/Effect.h"
#include "Host/HostExport.h"

namespace Quillo::Proc {

// A new image blender. Until SetSettings it places the source at (0, 0). SetSettings refuses,
// with Quillo::Exception, settings of another class, an opacity other than 255 and an alpha
// mode other than BLEND_ALPHA_NONE: only opaque copies are made. Apply refuses a null picture
// and a source whose pixel format differs from the target's; a source that is the target itself
// is copied from a private copy. The target's planes are made private before they are written.
QUILLO_HOST_API boost::intrusive_ptr<IEffect> CreateImageBlender();

}  // namespace Quillo::Proc
