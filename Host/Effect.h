// Effects on pictures, and the image blender that places one picture on another.
#pragma once

#include <string>

#include "Host/HostExport.h"
#include "Host/RefCount.h"
#include "Host/Video.h"

namespace Quillo::Proc {

// Settings of an effect; each effect accepts the settings class it defines.
class IEffectSettings {
public:
    virtual ~IEffectSettings() = default;
};

// The settings interface of an effect (a virtual base of IEffect).
class ISettingsEffect {
public:
    // Throws Quillo::Exception when the settings are not of the effect's own settings class.
    virtual void SetSettings(const IEffectSettings& settings) = 0;

protected:
    virtual ~ISettingsEffect() = default;
};

class IEffect : public virtual IRefCountable, public virtual ISettingsEffect {
public:
    // Applies the effect to `target` with `source` as input. The target reference may be
    // replaced by another picture; the result is whatever it refers to afterwards.
    virtual void Apply(boost::intrusive_ptr<IDataVideo>& target,
                       const boost::intrusive_ptr<IDataVideo>& source) = 0;
};

enum BlendAlphaMode : int {
    // The source replaces the target where it lies (the pictures have no alpha).
    BLEND_ALPHA_NONE = 0,
};

// Places the source picture with its top-left corner at (x, y) of the target. The source is
// clipped to the target on all four sides (x and y may be negative or reach past the target);
// a source wholly outside changes nothing. The blender copies plane by plane, with each plane's
// subsampling: (x, y) is in luma samples, and a chroma plane's position is x and y divided by the
// subsampling factor, rounding down. The source's pixel format must equal the target's; any other
// source is refused with Quillo::Exception, never blended wrongly. The opacity is 0 (fully
// transparent source) to 255 (opaque); the blender places opaque copies and refuses other values,
// as it refuses an alpha mode other than BLEND_ALPHA_NONE (SetSettings throws Quillo::Exception).
// Whether anything is copied is decided on the luma plane: a source that misses it changes no
// plane at all.
class SettingsEffectImageBlender : public IEffectSettings {
public:
    QUILLO_HOST_API static const std::string CLASS_ID;

    SettingsEffectImageBlender(int x, int y, int opacity, BlendAlphaMode alphaMode)
        : m_x(x), m_y(y), m_opacity(opacity), m_alphaMode(alphaMode) {}

    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetOpacity() const { return m_opacity; }
    BlendAlphaMode GetAlphaMode() const { return m_alphaMode; }

private:
    int m_x;
    int m_y;
    int m_opacity;
    BlendAlphaMode m_alphaMode;
};

struct ImplNames {
    QUILLO_HOST_API static const std::string DEFAULT;
};

class IEffectFactory : public virtual IRefCountable {
public:
    // A new effect of class `classId` in implementation `implName`, configured with `settings`
    // when given (it may be null; when given it must also be an IEffectSettings, or
    // Quillo::Exception is thrown). Null when the factory has no such effect. An effect made
    // without settings starts with its settings class's neutral values (the image blender: at
    // (0, 0), opaque).
    virtual boost::intrusive_ptr<IEffect> CreateEffect(
        const std::string& classId, const std::string& implName,
        const boost::intrusive_ptr<IRefCountable>& settings) const = 0;
};

// The host's effect factory; it makes the image blender (SettingsEffectImageBlender::CLASS_ID,
// ImplNames::DEFAULT).
class QUILLO_HOST_API EffectFactoryFF {
public:
    static boost::intrusive_ptr<IEffectFactory> Create();
};

}  // namespace Quillo::Proc
