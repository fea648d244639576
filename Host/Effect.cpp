/*
 * Makes effects by class and implementation name, for now a single pair that leads to the image
 * blender. Settings, when given, are applied before the effect is handed out, so a caller gets a
 * configured effect or an exception.
 */
#include "Host/Effect.h"

#include "Host/HostThrow.h"
#include "Host/ImageBlender.h"

namespace Quillo::Proc {

const std::string SettingsEffectImageBlender::CLASS_ID = "ImageBlender";
const std::string ImplNames::DEFAULT = "default";

namespace {

class EffectFactory final : public IEffectFactory {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    boost::intrusive_ptr<IEffect> CreateEffect(
        const std::string& classId, const std::string& implName,
        const boost::intrusive_ptr<IRefCountable>& settings) const override {
        if (classId != SettingsEffectImageBlender::CLASS_ID || implName != ImplNames::DEFAULT) {
            return nullptr;
        }
        boost::intrusive_ptr<IEffect> effect = CreateImageBlender();
        if (settings) {
            // A cast across to an unrelated base: it succeeds only for an object whose class
            // derives from both IRefCountable and IEffectSettings. Whether the settings suit this
            // effect is left to SetSettings.
            const auto* effectSettings = dynamic_cast<const IEffectSettings*>(settings.get());
            if (effectSettings == nullptr) {
                QUILLO_HOST_THROW("EffectFactoryFF: the settings given for " + classId +
                                  " are not effect settings");
            }
            effect->SetSettings(*effectSettings);
        }
        return effect;
    }

private:
    ~EffectFactory() override = default;
};

}  // namespace

boost::intrusive_ptr<IEffectFactory> EffectFactoryFF::Create() {
    return new EffectFactory();
}

}  // namespace Quillo::Proc
