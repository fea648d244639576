#include "App/Tool/InfoReport.h"

#include <cstdio>
#include <sstream>

#include "App/Heif/HeifMetadata.h"
#include "App/Metadata/ExifReport.h"
#include "Host/Blob.h"
#include "Host/Property.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"

namespace Tessellix::Tool {
namespace {

HevcConfiguration ReadConfiguration(const std::vector<uint8_t>& record) {
    HevcConfiguration configuration;
    if (record.size() < 23) {
        return configuration;
    }
    configuration.profileSpace = record[1] >> 6;
    configuration.tier = (record[1] >> 5) & 1u;
    configuration.profile = record[1] & 31u;
    configuration.level = record[12];
    configuration.chromaFormat = record[16] & 3u;
    configuration.bitDepthLuma = (record[17] & 7u) + 8;
    configuration.bitDepthChroma = (record[18] & 7u) + 8;
    configuration.lengthSize = (record[21] & 3u) + 1;
    return configuration;
}

const char* ChromaName(unsigned format) {
    static const char* const names[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
    return names[format & 3u];
}

std::string TransformText(const Heif::HeifTransform& transform) {
    switch (transform.kind) {
        case Heif::HeifTransform::Irot:
            return "irot " + std::to_string(transform.rotation) + " degrees anticlockwise";
        case Heif::HeifTransform::Imir:
            return std::string("imir ") + (transform.mirrorAxis == 0 ? "left-right" : "top-bottom");
        default: {
            const Heif::HeifClap& c = transform.clap;
            return "clap " + std::to_string(c.widthN) + "/" + std::to_string(c.widthD) + " x " +
                   std::to_string(c.heightN) + "/" + std::to_string(c.heightD) + " offset " +
                   std::to_string(c.horizOffN) + "/" + std::to_string(c.horizOffD) + ", " +
                   std::to_string(c.vertOffN) + "/" + std::to_string(c.vertOffD);
        }
    }
}

std::string ColourText(const Heif::HeifColour& colour) {
    std::string text;
    if (colour.hasNclx) {
        text = "nclx primaries " + std::to_string(colour.primaries) + ", transfer " +
               std::to_string(colour.transfer) + ", matrix " + std::to_string(colour.matrix) +
               (colour.fullRange ? ", full range" : ", limited range");
    }
    if (!colour.icc.empty()) {
        text += (text.empty() ? "" : "; ") + std::string("ICC profile ") + std::to_string(colour.icc.size()) +
                " bytes";
    }
    return text.empty() ? "not given" : text;
}

// The bits per channel that the primary item's 'pixi' declares; empty without one.
std::vector<uint8_t> PrimaryPixi(const InfoReport& report) {
    for (const Heif::HeifItem& item : report.items) {
        if (item.id == report.primaryId && item.properties.pixiBitsPerChannel) {
            return *item.properties.pixiBitsPerChannel;
        }
    }
    return {};
}

}  // namespace

InfoReport DescribeFile(const Heif::HeifFile& file) {
    InfoReport report;
    const Heif::HeifFileModel& model = file.Model();
    report.path = file.Path();
    report.brands = model.brands;
    report.primaryId = model.primaryId;
    report.references = model.references;
    for (const Heif::ItemId id : model.itemOrder) {
        const Heif::HeifItem& item = model.items.at(id);
        report.items.push_back(item);
        const std::string where =
            " (item " + std::to_string(id) + ", " + std::to_string(item.dataSize) + " bytes)";
        if (item.type == "Exif") {
            report.metadata.push_back("Exif" + where);
        } else if (item.type == "mime") {
            const std::string kind = item.contentType == "application/rdf+xml" ? "XMP" : item.contentType;
            report.metadata.push_back(kind + where);
        } else if (item.type == "iptc") {
            report.metadata.push_back("IPTC" + where);
        }
    }
    const Metadata::ImageMetadata metadata = Heif::ReadHeifMetadata(file, report.primaryId);
    report.metadataWarnings = metadata.warnings;
    if (!metadata.exif.empty()) {
        report.exif = Metadata::SummarizeExif(metadata.exif);
    }
    try {
        report.primary = Heif::DescribePrimaryImage(file);
        report.configuration = ReadConfiguration(report.primary.hvcC);
        report.sps = Heif::ReadHevcSps(report.primary.hvcC);
    } catch (const Heif::HeifError& error) {
        report.primaryError = error.what();
    }
    return report;
}

std::string ReportText(const InfoReport& report) {
    std::ostringstream out;
    out << "file: " << report.path << "\n";
    out << "brands: major " << report.brands.major << ", compatible";
    for (const std::string& brand : report.brands.compatible) {
        out << " " << brand;
    }
    out << "\nitems:\n";
    for (const Heif::HeifItem& item : report.items) {
        out << "  " << item.id << " " << item.type << (item.hidden ? " (hidden)" : "") << " name '"
            << item.name << "' " << item.dataSize << " bytes"
            << (item.id == report.primaryId ? " [primary]" : "") << "\n";
    }
    out << "references:";
    if (report.references.empty()) {
        out << " none";
    }
    for (const Heif::HeifReference& reference : report.references) {
        out << "\n  " << reference.from << " " << reference.type << " ->";
        for (const Heif::ItemId to : reference.to) {
            out << " " << to;
        }
    }
    out << "\nprimary image: item " << report.primaryId << "\n";
    if (!report.primaryError.empty()) {
        out << "  not decodable: " << report.primaryError << "\n";
    } else {
        const Heif::CodedImage& image = report.primary;
        out << "  size: " << image.width << "x" << image.height << "\n";
        if (image.kind == Heif::CodedImage::Grid) {
            out << "  grid: " << image.grid.rows << " rows x " << image.grid.columns << " columns of "
                << image.tileSize.width << "x" << image.tileSize.height << " tiles, edge tiles "
                << (image.EdgeTilesCut() ? "cut" : "not cut") << "\n";
        } else {
            out << "  single coded image (no grid)\n";
        }
        const HevcConfiguration& c = report.configuration;
        out << "  HEVC: profile " << c.profile << ", tier " << (c.tier != 0 ? "high" : "main") << ", level "
            << c.level / 30.0 << ", chroma " << ChromaName(c.chromaFormat) << ", bit depth " << c.bitDepthLuma
            << "/" << c.bitDepthChroma << ", NAL length size " << c.lengthSize << "\n";
        if (report.sps.error.empty()) {
            out << "  SPS: coded " << report.sps.codedWidth << "x" << report.sps.codedHeight << ", chroma "
                << ChromaName(report.sps.chromaFormat) << ", bit depth " << report.sps.bitDepthLuma << "/"
                << report.sps.bitDepthChroma << "\n";
        } else {
            out << "  SPS: unreadable (" << report.sps.error << ")\n";
        }
        out << "  transforms:";
        if (image.transforms.empty()) {
            out << " none";
        }
        for (const Heif::HeifTransform& transform : image.transforms) {
            out << " [" << TransformText(transform) << "]";
        }
        out << "\n  colour: " << ColourText(image.colour) << "\n";
        const std::vector<uint8_t> pixi = PrimaryPixi(report);
        if (!pixi.empty()) {
            out << "  pixi: bits per channel";
            for (const uint8_t bits : pixi) {
                out << " " << unsigned{bits};
            }
            out << "\n";
        }
    }
    out << "metadata:";
    if (report.metadata.empty()) {
        out << " none";
    }
    for (const std::string& entry : report.metadata) {
        out << " " << entry << ";";
    }
    if (report.exif) {
        out << "\nexif: " << Metadata::ExifSummaryText(*report.exif);
    }
    for (const std::string& warning : report.metadataWarnings) {
        out << "\nmetadata warning: " << warning;
    }
    out << "\ngrid decoder accepts it: " << (report.acceptedByGridDecoder ? "yes" : "no") << "\n";
    return out.str();
}

std::string ReportJson(const InfoReport& report) {
    std::ostringstream out;
    out << "{\"file\":" << Quillo::Core::JsonQuote(report.path)
        << ",\"brands\":{\"major\":" << Quillo::Core::JsonQuote(report.brands.major)
        << ",\"minorVersion\":" << report.brands.minorVersion << ",\"compatible\":[";
    for (std::size_t i = 0; i < report.brands.compatible.size(); ++i) {
        out << (i ? "," : "") << Quillo::Core::JsonQuote(report.brands.compatible[i]);
    }
    out << "]},\"items\":[";
    for (std::size_t i = 0; i < report.items.size(); ++i) {
        const Heif::HeifItem& item = report.items[i];
        out << (i ? "," : "") << "{\"id\":" << item.id << ",\"type\":" << Quillo::Core::JsonQuote(item.type)
            << ",\"name\":" << Quillo::Core::JsonQuote(item.name) << ",\"size\":" << item.dataSize
            << ",\"hidden\":" << (item.hidden ? "true" : "false") << "}";
    }
    out << "],\"references\":[";
    for (std::size_t i = 0; i < report.references.size(); ++i) {
        const Heif::HeifReference& reference = report.references[i];
        out << (i ? "," : "") << "{\"type\":" << Quillo::Core::JsonQuote(reference.type)
            << ",\"from\":" << reference.from << ",\"to\":[";
        for (std::size_t t = 0; t < reference.to.size(); ++t) {
            out << (t ? "," : "") << reference.to[t];
        }
        out << "]}";
    }
    out << "],\"primary\":{\"id\":" << report.primaryId;
    if (!report.primaryError.empty()) {
        out << ",\"error\":" << Quillo::Core::JsonQuote(report.primaryError);
    } else {
        const Heif::CodedImage& image = report.primary;
        out << ",\"width\":" << image.width << ",\"height\":" << image.height;
        if (image.kind == Heif::CodedImage::Grid) {
            out << ",\"grid\":{\"rows\":" << image.grid.rows << ",\"columns\":" << image.grid.columns
                << ",\"tileWidth\":" << image.tileSize.width << ",\"tileHeight\":" << image.tileSize.height
                << ",\"outputWidth\":" << image.width << ",\"outputHeight\":" << image.height
                << ",\"edgeTilesCut\":" << (image.EdgeTilesCut() ? "true" : "false") << "}";
        } else {
            out << ",\"grid\":null";
        }
        const HevcConfiguration& c = report.configuration;
        out << ",\"hevc\":{\"profile\":" << c.profile << ",\"tier\":" << c.tier << ",\"levelIdc\":" << c.level
            << ",\"chromaFormat\":" << Quillo::Core::JsonQuote(ChromaName(c.chromaFormat))
            << ",\"bitDepthLuma\":" << c.bitDepthLuma << ",\"bitDepthChroma\":" << c.bitDepthChroma
            << ",\"lengthSize\":" << c.lengthSize << "}";
        const Heif::HevcSpsSummary& sps = report.sps;
        if (sps.error.empty()) {
            out << ",\"sps\":{\"codedWidth\":" << sps.codedWidth << ",\"codedHeight\":" << sps.codedHeight
                << ",\"chromaFormat\":" << Quillo::Core::JsonQuote(ChromaName(sps.chromaFormat))
                << ",\"bitDepthLuma\":" << sps.bitDepthLuma << ",\"bitDepthChroma\":" << sps.bitDepthChroma
                << "}";
        } else {
            out << ",\"sps\":{\"error\":" << Quillo::Core::JsonQuote(sps.error) << "}";
        }
        out << ",\"transforms\":[";
        for (std::size_t i = 0; i < image.transforms.size(); ++i) {
            out << (i ? "," : "") << Quillo::Core::JsonQuote(TransformText(image.transforms[i]));
        }
        const Heif::HeifColour& colour = image.colour;
        out << "],\"colour\":{\"nclx\":" << (colour.hasNclx ? "true" : "false");
        if (colour.hasNclx) {
            out << ",\"primaries\":" << colour.primaries << ",\"transfer\":" << colour.transfer
                << ",\"matrix\":" << colour.matrix
                << ",\"fullRange\":" << (colour.fullRange ? "true" : "false");
        }
        out << ",\"iccBytes\":" << colour.icc.size() << "},\"pixi\":[";
        const std::vector<uint8_t> pixi = PrimaryPixi(report);
        for (std::size_t i = 0; i < pixi.size(); ++i) {
            out << (i ? "," : "") << unsigned{pixi[i]};
        }
        out << "]";
    }
    out << "},\"metadata\":[";
    for (std::size_t i = 0; i < report.metadata.size(); ++i) {
        out << (i ? "," : "") << Quillo::Core::JsonQuote(report.metadata[i]);
    }
    out << "],\"exif\":" << Metadata::ExifSummaryJson(report.exif) << ",\"metadataWarnings\":[";
    for (std::size_t i = 0; i < report.metadataWarnings.size(); ++i) {
        out << (i ? "," : "") << Quillo::Core::JsonQuote(report.metadataWarnings[i]);
    }
    out << "],\"acceptedByGridDecoder\":" << (report.acceptedByGridDecoder ? "true" : "false") << "}\n";
    return out.str();
}

}  // namespace Tessellix::Tool
