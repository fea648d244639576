/*
 * Applies one edit request to a HEIF file without decoding a picture: it turns, mirrors or crops
 * by swapping display properties, and removes, replaces or adds metadata items. The parsed model
 * answers every question about the file as it was read, while a separate layout of boxes takes the
 * changes and is serialised at the end. Geometry is worked out first and spread to the images that
 * show the same picture, then metadata edits run and mark items for removal. Removal comes last,
 * because setting metadata can take an item off the removal list and new items must count as in
 * use.
 */
#include "App/Edit/EditHeif.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "App/Edit/ExifEdit.h"
#include "App/Edit/HeifLayout.h"
#include "App/Heif/BoxReader.h"
#include "App/Heif/ByteWriter.h"
#include "App/Heif/HevcConfigurationRecord.h"
#include "App/Image/ImageError.h"
#include "Proc/CodecParsers/ByteCursor.h"

namespace Tessellix::Edit {
namespace {

using Heif::HeifError;
using Heif::HeifItem;
using Heif::HevcDecoderConfigurationRecord;
using Heif::ItemId;
using Heif::ReadHevcConfigurationFields;

// Serves both to recognise XMP items and to label a new one, so an item added here is found again
// by a later edit.
constexpr const char* kXmpContentType = "application/rdf+xml";

// The three HEIF properties that change how an image is shown: crop, rotation and mirror. An edit
// replaces these as a group and leaves an item's other properties associated.
bool IsTransformBox(uint32_t type) {
    return type == Heif::MakeFourCC("clap") || type == Heif::MakeFourCC("irot") ||
           type == Heif::MakeFourCC("imir");
}

// A 'mime' item can hold any kind of document, so the content type has to match as well, and it
// must match exactly.
bool IsXmp(const HeifItem& item) {
    return item.type == "mime" && item.contentType == kXmpContentType;
}

std::string ItemText(ItemId id) {
    return "item " + std::to_string(id);
}

// The whole property box, header included, so that it can be compared byte for byte with the
// stored properties.
std::vector<uint8_t> TransformBox(const Heif::HeifTransform& transform) {
    Heif::ByteWriter out;
    Heif::WriteTransformProperty(out, transform);
    return out.Data();
}

// The 1-based index of a property with exactly these bytes, added to the container if it has none.
uint16_t PropertyIndex(HeifLayout& layout, std::vector<uint8_t> bytes, const std::string& path) {
    // Properties are shared between items through their index, so an edit points an item at
    // another property and never alters stored bytes. A match at position 4 returns 5, since index
    // 0 in an association means no property.
    for (std::size_t i = 0; i < layout.properties.size(); ++i) {
        if (layout.properties[i].bytes == bytes) {
            return uint16_t(i + 1);
        }
    }
    // An association stores the index in at most 15 bits, so 32767 is the last one that can be
    // written.
    if (layout.properties.size() >= 0x7fff) {
        throw HeifError(path + ": the property container is full");
    }
    // A box starts with a 4-byte size followed by its 4-byte type. The type is read before the
    // bytes are moved away on the next line.
    const uint32_t type = Quillo::Proc::CodecParsers::LoadBigEndian32(bytes.data() + 4);
    layout.properties.push_back(StoredBox{type, std::move(bytes)});
    return uint16_t(layout.properties.size());
}

// Carries out a single request. It keeps references to the file and the request, so both must
// outlive it, and Run moves the list of changes out, so an instance is good for one run.
class Editor {
public:
    Editor(const Heif::HeifFile& file, HeifLayout layout, const EditRequest& request)
        : m_file(file), m_model(file.Model()), m_layout(std::move(layout)), m_request(request) {}

    EditResult Run() {
        const ItemId target = m_request.item.value_or(m_model.primaryId);
        if (m_model.items.count(target) == 0) {
            m_file.Fail(ItemText(target) + " does not exist");
        }
        if (m_request.ChangesGeometry()) {
            EditGeometry(target);
        }
        EditMetadata(target);
        RemoveItems();
        EditResult result;
        result.file = WriteHeifLayout(m_layout);
        result.changes = std::move(m_changes);
        return result;
    }

private:
    // --- geometry ---

    const Heif::HeifImageSize& CodedSize(ItemId id) const {
        // The size in 'ispe' is that of the coded picture, before the item's own rotation or crop.
        // Callers use the result without a check, which relies on Fail not returning.
        const HeifItem& item = m_model.items.at(id);
        if (!item.properties.ispe) {
            m_file.Fail(ItemText(id) +
                        " has no image size ('ispe'): it is not an image that can be turned or cropped");
        }
        return *item.properties.ispe;
    }

    // log2 of the chroma subsampling across and down; grids and overlays take it from the first
    // picture they are made of.
    std::pair<int, int> ChromaShifts(ItemId id) const {
        std::set<ItemId> visited;
        // Inserting the id fails once an item comes round again, which ends the walk if 'dimg'
        // references form a loop.
        while (visited.insert(id).second) {
            const HeifItem& item = m_model.items.at(id);
            if (item.properties.hvcC) {
                HevcDecoderConfigurationRecord record;
                try {
                    record = ReadHevcConfigurationFields(*item.properties.hvcC);
                } catch (const HeifError&) {
                    m_file.Fail(ItemText(id) + ": its 'hvcC' is too short");
                }
                // These are the HEVC chroma format numbers: 0 is monochrome and 3 is 4:4:4, so a
                // crop may start at any pixel; 2 is 4:2:2, halved across only. What remains is
                // treated as 4:2:0, halved both ways.
                switch (record.chromaFormat) {
                    case 0:
                    case 3:
                        return {0, 0};
                    case 2:
                        return {1, 0};
                    default:
                        return {1, 1};
                }
            }
            const std::vector<ItemId>& sources = m_file.References(id, "dimg");
            if (sources.empty()) {
                break;
            }
            id = sources.front();
        }
        return {1, 1};  // unknown coding: hold crops to the coarsest common subsampling
    }

    // Images that show the same picture as `target` and must turn with it: its thumbnails and
    // auxiliary images (alpha, depth), and theirs.
    std::vector<ItemId> Companions(ItemId target) const {
        // The list is also the work queue, walked by index because push_back may move its storage.
        // With an alpha image 2 that refers to 1, and a thumbnail 3 that refers to 2, it grows
        // from {1} to {1, 2} to {1, 2, 3}. The check against items already found keeps circular
        // references from looping.
        std::vector<ItemId> found{target};
        for (std::size_t i = 0; i < found.size(); ++i) {
            for (const Heif::HeifReference& reference : m_model.references) {
                if ((reference.type == "thmb" || reference.type == "auxl") &&
                    std::find(reference.to.begin(), reference.to.end(), found[i]) != reference.to.end() &&
                    std::find(found.begin(), found.end(), reference.from) == found.end()) {
                    found.push_back(reference.from);
                }
            }
        }
        return found;
    }

    bool IsToneMap(ItemId id) const { return m_model.items.at(id).type == "tmap"; }

    // A 'tmap' item's inputs: its base image and its gain map image.
    std::pair<ItemId, ItemId> ToneMapInputs(ItemId toneMap) const {
        // The order of the inputs carries their meaning: the base image comes first, the gain map
        // second.
        const std::vector<ItemId>& inputs = m_file.References(toneMap, "dimg");
        if (inputs.size() != 2) {
            m_file.Fail(ItemText(toneMap) + ": a 'tmap' item with " + std::to_string(inputs.size()) +
                        " inputs (its base image and its gain map expected)");
        }
        return {inputs[0], inputs[1]};
    }

    // A 'tmap' item derives its picture from its base image and gain map as they are shown: an edit
    // of the 'tmap' item or of its base turns and crops both alike and gives the 'tmap' item the
    // base's new size. The 'tmap' item's own transforms apply after: an edit of its base leaves
    // them; an edit of the 'tmap' item, which applies to the picture it shows, first moves them into
    // its inputs (so that readers that show the base show that picture too).
    void EditGeometry(ItemId target) {
        ItemId toneMapTarget = 0;
        std::vector<Heif::HeifTransform> folded;
        // From here on `target` is the base image. The 'tmap' item's transforms are kept in
        // `folded`, to be applied after the base's own and before the requested turn, which is the
        // order in which the viewer saw them.
        if (IsToneMap(target)) {
            toneMapTarget = target;
            folded = m_model.items.at(target).properties.transforms;
            target = ToneMapInputs(target).first;
        }
        std::vector<ItemId> toneMaps;
        // A grid's or overlay's input pictures are placed as coded; readers disagree on whether an
        // input's own transforms apply, so turning one would show different pictures in each.
        for (const Heif::HeifReference& reference : m_model.references) {
            // The one accepted use as an input is as the base of a 'tmap' item. An edit aimed at a
            // gain map or at a grid tile ends in the failure below.
            if (reference.type == "dimg" &&
                std::find(reference.to.begin(), reference.to.end(), target) != reference.to.end()) {
                if (IsToneMap(reference.from) && ToneMapInputs(reference.from).first == target) {
                    toneMaps.push_back(reference.from);
                    continue;
                }
                m_file.Fail(ItemText(target) + " is a picture that " + ItemText(reference.from) +
                            " is made of; turn or crop " + ItemText(reference.from) + " instead");
            }
        }
        const Heif::HeifImageSize& size = CodedSize(target);
        DisplayGeometry geometry = GeometryOf(target, folded);
        Orient(geometry);
        // The request gives the crop in the picture as shown, so it is applied after the turn.
        // Chroma alignment concerns the coded picture, so it is checked on the crop once converted
        // to coded coordinates.
        if (m_request.crop) {
            geometry.CropDisplay(*m_request.crop);
            geometry.SetCodedCrop(AlignedCrop(target, geometry.Crop(), m_request.roundCrop));
        }
        SetGeometry(target, geometry);
        // Followers are the base's thumbnails and auxiliary images, then each gain map with its
        // own. The search before adding keeps an image reachable by both ways from being handled
        // twice.
        std::vector<ItemId> followers = Companions(target);
        for (const ItemId toneMap : toneMaps) {
            for (const ItemId companion : Companions(ToneMapInputs(toneMap).second)) {
                if (std::find(followers.begin(), followers.end(), companion) == followers.end()) {
                    followers.push_back(companion);
                }
            }
        }
        for (const ItemId companion : followers) {
            // The target is already done, and an item without 'ispe' has no size to compute a
            // geometry from, so it is passed over instead of failing the edit.
            if (companion == target || !m_model.items.at(companion).properties.ispe) {
                continue;
            }
            DisplayGeometry other = GeometryOf(companion, folded);
            Orient(other);
            // A companion's crop is derived from the target's final crop, after alignment, so the
            // two cover the same area. It is always rounded: scaling to another size is inexact
            // already, and the user has no say over where it lands. Without a requested crop the
            // companion keeps the one it has.
            if (m_request.crop) {
                other.SetCodedCrop(
                    AlignedCrop(companion, ScaledCrop(geometry.Crop(), size, CodedSize(companion)), true));
            }
            SetGeometry(companion, other);
        }
        // The size of a 'tmap' item is that of its base as shown, so it follows the turn and the
        // crop: a 4000x3000 base turned by 90 degrees gives 3000x4000.
        for (const ItemId toneMap : toneMaps) {
            SetImageSize(toneMap, geometry.DisplayWidth(), geometry.DisplayHeight());
            // The transforms now sit in the base and the gain map. Left on the 'tmap' item too,
            // they would be applied twice.
            if (toneMap == toneMapTarget && !folded.empty()) {
                SetTransforms(toneMap, {});
                m_changes.push_back(ItemText(toneMap) + ": its own transforms moved into its inputs");
            }
        }
    }

    // Gives the item an 'ispe' of this size in place of the one it has.
    void SetImageSize(ItemId id, uint32_t width, uint32_t height) {
        const HeifItem& stored = m_model.items.at(id);
        if (stored.properties.ispe && stored.properties.ispe->width == width &&
            stored.properties.ispe->height == height) {
            return;
        }
        Heif::ByteWriter box;
        const std::size_t start = box.BeginFullBox("ispe", 0, 0);
        box.U32(width);
        box.U32(height);
        box.EndBox(start);
        // The new size becomes a property of its own, because the old 'ispe' may be shared with
        // other images that keep their size.
        const uint16_t index = PropertyIndex(m_layout, box.Data(), m_file.Path());
        LayoutItem* item = m_layout.FindItem(id);
        bool replaced = false;
        for (PropertyAssociation& association : item->associations) {
            // Indices are 1-based, and both 0 and values past the end of the container may occur,
            // so they are ruled out before the lookup.
            if (association.index != 0 && association.index <= m_layout.properties.size() &&
                m_layout.properties[association.index - 1].type == Heif::MakeFourCC("ispe")) {
                association.index = index;
                replaced = true;
            }
        }
        if (!replaced) {
            // Put first because HEIF expects descriptive properties such as the size ahead of the
            // transforms that act on the image.
            item->associations.insert(item->associations.begin(), PropertyAssociation{index, false});
        }
        item->hasAssociations = true;
        m_changes.push_back(ItemText(id) + ": size " + std::to_string(width) + "x" + std::to_string(height));
    }

    // `after`: transforms shown after the item's own (a 'tmap' item's, over its inputs).
    DisplayGeometry GeometryOf(ItemId id, const std::vector<Heif::HeifTransform>& after = {}) const {
        // Starts from the model, which edits do not update, so the result is the geometry as read
        // even after the item has been changed in the layout.
        const Heif::HeifImageSize& size = CodedSize(id);
        std::vector<Heif::HeifTransform> transforms = m_model.items.at(id).properties.transforms;
        transforms.insert(transforms.end(), after.begin(), after.end());
        try {
            return DisplayGeometry::FromTransforms(size.width, size.height, transforms);
        } catch (const Image::ImageError& error) {
            // Renames a geometry error to one that carries the file and the item. There is no
            // return after it, so Fail must throw.
            m_file.Fail(ItemText(id) + ": " + error.what());
        }
    }

    // The order is part of the result: a quarter turn followed by a left-right mirror shows a
    // different picture from the same two swapped.
    void Orient(DisplayGeometry& geometry) const {
        if (m_request.resetOrientation) {
            geometry.ResetOrientation();
        }
        if (m_request.rotateClockwise) {
            geometry.Orient(Orientation::RotatedClockwise(*m_request.rotateClockwise));
        }
        if (m_request.mirror) {
            geometry.Orient(*m_request.mirror == Mirror::LeftRight ? Orientation::MirroredLeftRight()
                                                                   : Orientation::MirroredTopBottom());
        }
    }

    // Maps a crop from one coded size to another, rounding outwards so that nothing inside the
    // crop is lost. For a 4000-wide picture and its 320-wide thumbnail, left 101 and width 1000
    // give left 8 (8.08 rounded down) and right 89 (88.08 rounded up), so width 81. The products
    // are taken in 64 bits because two 32-bit extents overflow 32, and the right and bottom edges
    // are held to the target size.
    static Rect ScaledCrop(const Rect& crop, const Heif::HeifImageSize& from, const Heif::HeifImageSize& to) {
        const auto scale = [](uint64_t value, uint64_t fromExtent, uint64_t toExtent, bool up) {
            const uint64_t product = value * toExtent;
            return uint32_t(up ? (product + fromExtent - 1) / fromExtent : product / fromExtent);
        };
        const uint32_t left = scale(crop.left, from.width, to.width, false);
        const uint32_t top = scale(crop.top, from.height, to.height, false);
        const uint32_t right =
            std::min(to.width, scale(uint64_t{crop.left} + crop.width, from.width, to.width, true));
        const uint32_t bottom =
            std::min(to.height, scale(uint64_t{crop.top} + crop.height, from.height, to.height, true));
        return Rect{left, top, std::max(1u, right - left), std::max(1u, bottom - top)};
    }

    // Only the start of the crop has to fall on a chroma sample; its width and height are returned
    // unchanged. With 4:2:0 the masks are 1, so a start at 5,8 is refused, or moved to 4,8 when
    // rounding. Moving towards zero cannot push the far edge out of the picture.
    Rect AlignedCrop(ItemId id, Rect crop, bool round) const {
        const auto [shiftX, shiftY] = ChromaShifts(id);
        const uint32_t maskX = (1u << shiftX) - 1, maskY = (1u << shiftY) - 1;
        if ((crop.left & maskX) == 0 && (crop.top & maskY) == 0) {
            return crop;
        }
        if (!round) {
            throw Image::ImageError("the crop starts at " + std::to_string(crop.left) + "," +
                                    std::to_string(crop.top) +
                                    " of the coded picture, between chroma samples of its subsampled colour; "
                                    "move it by a pixel or give --round");
        }
        crop.left &= ~maskX;
        crop.top &= ~maskY;
        return crop;
    }

    // Compares with the item's own stored geometry, without any folded transforms, so moving those
    // in counts as a change. When nothing differs, the properties stay exactly as stored and no
    // change is reported.
    void SetGeometry(ItemId id, const DisplayGeometry& geometry) {
        const DisplayGeometry before = GeometryOf(id);
        if (before.Crop() == geometry.Crop() && before.GetOrientation() == geometry.GetOrientation()) {
            return;
        }
        SetTransforms(id, geometry.ToTransforms());
        m_changes.push_back(ItemText(id) + ": shown " + std::to_string(geometry.DisplayWidth()) + "x" +
                            std::to_string(geometry.DisplayHeight()) +
                            DescribeOrientation(geometry.GetOrientation()));
    }

    // Replaces the item's transform properties with these, in this order.
    void SetTransforms(ItemId id, const std::vector<Heif::HeifTransform>& transforms) {
        LayoutItem* item = m_layout.FindItem(id);
        // Keeps every association that is not a transform, in its order, including ones with an
        // index that resolves to nothing. The old transform properties remain in the container,
        // since dropping one would shift the indices of those after it.
        std::vector<PropertyAssociation> associations;
        for (const PropertyAssociation& association : item->associations) {
            if (association.index == 0 || association.index > m_layout.properties.size() ||
                !IsTransformBox(m_layout.properties[association.index - 1].type)) {
                associations.push_back(association);
            }
        }
        // Transforms are applied in the order of their associations, so these go at the end, in
        // the order given.
        for (const Heif::HeifTransform& transform : transforms) {
            associations.push_back(
                PropertyAssociation{PropertyIndex(m_layout, TransformBox(transform), m_file.Path()), true});
        }
        // 'ipma' counts an item's associations in one byte.
        if (associations.size() > 255) {
            m_file.Fail(ItemText(id) + " would have more than 255 property associations");
        }
        item->associations = std::move(associations);
        item->hasAssociations = true;
    }

    // Describes the orientation that results, not the step requested. Three quarter turns read as
    // 270 degrees anticlockwise, which is the same as 90 clockwise.
    static std::string DescribeOrientation(const Orientation& orientation) {
        std::string text;
        if (orientation.quarterTurns != 0) {
            text += ", turned " + std::to_string(orientation.quarterTurns * 90) + " degrees anticlockwise";
        }
        if (orientation.mirrored) {
            text += ", then mirrored left to right";
        }
        return text.empty() ? ", upright" : text;
    }

    // --- metadata ---

    void EditMetadata(ItemId target) {
        // Removals are only marked here, and for the whole file, not just for the target. An item
        // counts as a thumbnail when it has an outgoing 'thmb' reference, whatever its type.
        for (const ItemId id : m_model.itemOrder) {
            const HeifItem& item = m_model.items.at(id);
            const bool thumbnail = !m_file.References(id, "thmb").empty();
            if ((m_request.stripExif && item.type == "Exif") || (m_request.stripXmp && IsXmp(item)) ||
                (m_request.stripThumbnails && thumbnail)) {
                m_removed.insert(id);
            }
        }
        // Skipped when all EXIF is being stripped, so an unreadable payload that is to be removed
        // anyway cannot fail the edit.
        if (m_request.stripGps && !m_request.stripExif) {
            for (const ItemId id : m_model.itemOrder) {
                if (m_model.items.at(id).type == "Exif") {
                    StripGps(id);
                }
            }
        }
        // Runs after the stripping, so that data supplied in the same request is stored as given.
        if (m_request.setExif) {
            SetMetadataItem(target, "Exif", ExifItemPayload(*m_request.setExif), "EXIF");
        }
        if (m_request.setXmp) {
            SetMetadataItem(target, "mime", *m_request.setXmp, "XMP");
        }
    }

    // An item without a GPS IFD is left alone and not reported. Errors from the EXIF parser do not
    // name the file, so they are turned into ones that do.
    void StripGps(ItemId id) {
        LayoutItem* item = m_layout.FindItem(id);
        try {
            std::optional<std::vector<uint8_t>> stripped = StripGpsFromExifItem(item->data);
            if (stripped) {
                item->data = std::move(*stripped);
                m_changes.push_back(ItemText(id) + ": GPS position removed from EXIF");
            }
        } catch (const std::exception& error) {
            m_file.Fail(ItemText(id) + ": " + error.what());
        }
    }

    // Replaces the data of the metadata item of this kind that describes `target`, or adds one.
    void SetMetadataItem(ItemId target, const char* type, std::vector<uint8_t> data, const char* what) {
        for (const ItemId id : m_model.itemOrder) {
            const HeifItem& item = m_model.items.at(id);
            // Anything but "Exif" is looked up as XMP, so those are the two kinds this can handle.
            const bool kind = std::strcmp(type, "Exif") == 0 ? item.type == "Exif" : IsXmp(item);
            const std::vector<ItemId>& described = m_file.References(id, "cdsc");
            if (kind && std::find(described.begin(), described.end(), target) != described.end()) {
                // Stripping and setting the same kind in one request would otherwise delete the
                // data just written. Unmarking the item turns the pair into a replacement, while
                // items of that kind that describe other images are still removed.
                m_removed.erase(id);
                LayoutItem* stored = m_layout.FindItem(id);
                stored->data = std::move(data);
                stored->located = true;
                m_changes.push_back(ItemText(id) + ": " + what + " replaced");
                return;
            }
        }
        const ItemId id = NewItemId();
        LayoutItem item;
        item.id = id;
        item.infe = Heif::InfeBox(id, type, false, kXmpContentType);
        item.located = true;
        item.data = std::move(data);
        m_layout.items.push_back(std::move(item));
        // The 'cdsc' reference runs from the metadata to the image it describes. It is also how
        // the lookup above finds the item in a later edit.
        m_layout.references.push_back(Heif::HeifReference{"cdsc", id, {target}});
        m_changes.push_back(ItemText(id) + ": " + what + " added for " + ItemText(target));
    }

    // Looks at the layout, not the model, so that items added earlier in this run count: with 49
    // as the highest id, new EXIF gets 50 and new XMP 51. The largest id is refused because adding
    // one would wrap round to 0.
    ItemId NewItemId() const {
        ItemId highest = 0;
        for (const LayoutItem& item : m_layout.items) {
            highest = std::max(highest, item.id);
        }
        if (highest == UINT32_MAX) {
            m_file.Fail("no item id is left for a new item");
        }
        return highest + 1;
    }

    // --- removal ---

    // Items that the file still needs when `excluded` are gone: every image that is shown (not
    // hidden), and whatever is tied to a needed item by a reference in either direction (tiles of
    // a grid, its thumbnails, auxiliary images, metadata).
    std::set<ItemId> Needed(const std::set<ItemId>& excluded) const {
        // References tie items in both directions; each reference is looked at once.
        std::map<ItemId, std::vector<ItemId>> tied;
        // Taken from the layout, so that references of items just added are included.
        for (const Heif::HeifReference& reference : m_layout.references) {
            for (const ItemId to : reference.to) {
                tied[reference.from].push_back(to);
                tied[to].push_back(reference.from);
            }
        }
        std::set<ItemId> present;
        for (const LayoutItem& item : m_layout.items) {
            present.insert(item.id);
        }
        std::set<ItemId> needed;
        std::vector<ItemId> pending;
        // Each item enters the queue at most once, which ends the walk on circular references. Ids
        // that a reference names but no item has are ignored, and an excluded item is never
        // entered, so what hangs on it alone stays unreached.
        const auto add = [&](ItemId id) {
            if (excluded.count(id) == 0 && present.count(id) != 0 && needed.insert(id).second) {
                pending.push_back(id);
            }
        };
        for (const LayoutItem& item : m_layout.items) {
            const auto model = m_model.items.find(item.id);
            // An item missing from the model was added in this run. It counts as needed from the
            // start, like the primary image, which is kept even if marked hidden.
            if (model == m_model.items.end() || !model->second.hidden || item.id == m_model.primaryId) {
                add(item.id);
            }
        }
        while (!pending.empty()) {
            const ItemId id = pending.back();
            pending.pop_back();
            const auto neighbours = tied.find(id);
            if (neighbours != tied.end()) {
                for (const ItemId other : neighbours->second) {
                    add(other);
                }
            }
        }
        return needed;
    }

    void RemoveItems() {
        if (m_removed.empty()) {
            return;
        }
        if (m_removed.count(m_model.primaryId) != 0) {
            m_file.Fail("the edit would remove the primary image");
        }
        // Comparing the two sets finds what only the removed items kept in use. If thumbnail 10 is
        // a grid of hidden tiles 11 and 12, the tiles are needed before but not after, so they go
        // too. Hidden items that nothing needed to begin with are in neither set and stay in the
        // file.
        const std::set<ItemId> before = Needed({});
        const std::set<ItemId> after = Needed(m_removed);
        std::set<ItemId> dropped = m_removed;
        for (const ItemId id : before) {
            if (after.count(id) == 0) {
                dropped.insert(id);
            }
        }
        for (const ItemId id : m_removed) {
            // The lookup cannot miss, because marks are set only on ids from the model's item
            // order.
            const HeifItem& item = m_model.items.at(id);
            m_changes.push_back(ItemText(id) + " (" + (IsXmp(item) ? std::string("XMP") : item.type) +
                                ") removed" +
                                (dropped.size() > m_removed.size() ? " with the items only it used" : ""));
        }
        m_layout.items.erase(
            std::remove_if(m_layout.items.begin(), m_layout.items.end(),
                           [&](const LayoutItem& item) { return dropped.count(item.id) != 0; }),
            m_layout.items.end());
        std::vector<Heif::HeifReference> kept;
        // Works on a copy, since the list of targets may shrink. A reference from 50 to {1, 10}
        // becomes one to {1} when 10 is dropped, and one left with no targets is discarded whole.
        for (Heif::HeifReference reference : m_layout.references) {
            if (dropped.count(reference.from) != 0) {
                continue;
            }
            reference.to.erase(std::remove_if(reference.to.begin(), reference.to.end(),
                                              [&](ItemId id) { return dropped.count(id) != 0; }),
                               reference.to.end());
            if (!reference.to.empty()) {
                kept.push_back(std::move(reference));
            }
        }
        m_layout.references = std::move(kept);
    }

    const Heif::HeifFile& m_file;
    // The file as read; edits never show up here.
    const Heif::HeifFileModel& m_model;
    // The copy that takes the edits and is written out.
    HeifLayout m_layout;
    const EditRequest& m_request;
    // Items marked for removal, still present in the layout until RemoveItems runs.
    std::set<ItemId> m_removed;
    std::vector<std::string> m_changes;
};

}  // namespace

// `data` must be the bytes that `file` was parsed from, because the model and the layout are
// matched by item id throughout. The input is not modified; the edited file is returned as a new
// buffer.
EditResult EditHeif(const Heif::HeifFile& file, const uint8_t* data, std::size_t size,
                    const EditRequest& request) {
    return Editor(file, ReadHeifLayout(file, data, size), request).Run();
}

}  // namespace Tessellix::Edit
