#include "imaging/looks/LUTContractGenerated.h"

#include <QFile>

#include <mutex>

// The look files are compiled into the static ravik_imaging library; a
// static library's resource initialiser is dropped by the linker unless
// someone references it, so register it explicitly. Q_INIT_RESOURCE must be
// used outside any namespace.
static void registerBuiltinLookResources() { Q_INIT_RESOURCE(previews); }

namespace framewell {

namespace {

// What a row states; every other field follows from these by fixed rules.
struct Row {
    const char* id;
    const char* category;
    int revision;
    std::array<const char*, 5> previewHexes;
    const char* canonicalSHA256;
};

// Rows in their fixed order. The swatches of the first three rows are fixed
// by design; those of the other rows and every digest are written by
// tools/lut-builtins from the shipped files (paste its output here).
// clang-format off
constexpr Row rows[] = {
    {"starter.game-clear", "game", 2, {"#041931", "#1168F8", "#E0895F", "#1ECA49", "#FBD741"},
     "f462866d9ada6be6400a6826a9f57c902409390c0fd7aea5d63f61a04fce3ac6"},
    {"game.dark-detail", "game", 2, {"#1F364E", "#2F7FF8", "#DF9C7A", "#3ECF67", "#F8DB63"},
     "85f7862421e1ff1ab4a1d65f435159eb98bf5701f1cc9631e5d28efe1c1ea89c"},
    {"game.color-pop", "game", 2, {"#041B35", "#0A6AF4", "#E98858", "#12CD40", "#FDD531"},
     "ec987d033933b1c166d058185562d5dcce241cd073507e6aea82be01d609b88e"},
    {"starter.live-clear", "live_commerce", 2, {"#0F2441", "#216FF4", "#E5976D", "#29CB4E", "#F6D741"},
     "ab20e22eba14cf223d081a21003bb55511acef080f3f4480c51d2e002c2e763a"},
    {"live.skin-natural", "live_commerce", 2, {"#11253E", "#266FEC", "#DF9D7A", "#32C854", "#F4D64E"},
     "a02c1f0969a3994f2e90acfa84cc2b5e5e0402d0df04f9af8ef287400829899d"},
    {"live.clean-bright", "live_commerce", 1, {"#132A48", "#297AEE", "#E0A27C", "#36CF5D", "#EEDA51"},
     "4ca0dbacfb34891f86eee8ee64e2876c2879419322752aa88049a089c36f7fec"},
    {"commerce.beauty-glow", "ecommerce", 1, {"#1D314B", "#367BE2", "#DFA589", "#46CB64", "#EFD762"},
     "817729ef7e32a453aa523c02778b30a337774f51031c31abaa9bf83eff058b2b"},
    {"commerce.skincare-clean", "ecommerce", 1, {"#192D47", "#337AE4", "#DBA282", "#42CB66", "#ECD961"},
     "7ab605cf33e6047cdb3a9e988b5f526aa172e60f1b9c9300c124b7b402606a8b"},
    {"commerce.apparel-true-color", "ecommerce", 1, {"#0D213C", "#1E68F3", "#E08F66", "#24C548", "#F4D23B"},
     "79af973421373bff81dc24e0be4e50d2b8a189df9c3b246ea91e458df95e3ac0"},
    {"starter.natural", "live_commerce", 2, {"#0E213B", "#2068EF", "#DE8F68", "#28C44A", "#F3D13F"},
     "fad3b4927d3b74f3e3b26785fbb5c46337f9971c21f0220181ee122ee7bb8506"},
    {"creative.warm-cinema", "creative", 2, {"#14253D", "#2C6BDC", "#DB9066", "#3EC355", "#F2D446"},
     "c9fb886c122e4ae9a9c50c1e1edb9b1e39cd869046f67698843d3708baed9e02"},
    {"creative.rose-meadow", "creative", 1, {"#1C304B", "#3478ED", "#E29E7F", "#35C836", "#F8D65D"},
     "3e821a0cc9bcdd3970f119a4ad8b09c1e5a37d1d5c8e0156746412dbda4e1967"},
    {"creative.cyber-violet", "creative", 1, {"#150748", "#3D02FF", "#E98D6A", "#46C7B4", "#FBD435"},
     "e05217716768749eeb36795de690e53aaf7417f7bd151fab6c1b24c11d24c5c1"},
    {"game.competitive", "game", 2, {"#051C3D", "#166FFC", "#EB9A6A", "#1CD347", "#F8DC35"},
     "d529d3a3d2d05060e5be9a1fb288995cdd84218b841489df6a5f7ea7f397f45d"},
    {"game.neon-action", "game", 1, {"#04164D", "#0058FF", "#FF8B4F", "#00DB1F", "#FFD900"},
     "62a0190e78986f8ff5d875885f1c170ff21477938133c96318b3c421d26de921"},
    {"game.open-world", "game", 1, {"#091D3A", "#0557F5", "#E09065", "#10C723", "#F1D337"},
     "fa24b6c4f2caa50c7b9ae5fdaccd433c2c8c178e8acab062af6c208f2ddfc51e"},
    {"game.tactical-clarity", "game", 1, {"#0F223C", "#2C76E3", "#DEA480", "#3FCC62", "#F2DD5E"},
     "bfbc71b18f4d58c20477d8362d55e219cbe0a0732024466af883b135b8048533"},
    {"game.racing-vivid", "game", 1, {"#071D3D", "#0A67FF", "#F68548", "#03D42F", "#FED713"},
     "7775da36f60199893f468d3e9226cf40b920e61562667f10afb923ffefd7c4b4"},
    {"game.sports-turf", "game", 1, {"#0E223E", "#1F6FF7", "#E4986F", "#1ECD4D", "#F6D840"},
     "52d5dea179739e9478e9b5473d4d5af83d8fd4a0dcb6daaf60f898af0884cf10"},
    {"game.retro-crisp", "game", 1, {"#081C3C", "#1466FD", "#EC925F", "#1AD03C", "#FEDB28"},
     "601ae4b7bd433448a17b0ba13e4ff98f671086dbc379a19c835994cccd39aa94"},
    {"game.horror-visibility", "game", 1, {"#2A4159", "#4E8EDE", "#DEB59C", "#64D183", "#F1E284"},
     "29e7ed76c5c45e314dda80f190ab2b96538a430b4eae151788925009a6d942ef"},
    {"game.ice-arena", "game", 1, {"#081B38", "#0854EF", "#D79270", "#2BC551", "#ECD54B"},
     "c4346e03be997270ca6077f026900aee747519c39cbe419f60b6952248a9c5e3"},
    {"game.desert-combat", "game", 1, {"#08182D", "#1E61DF", "#DD8A5B", "#2FC248", "#F7D02A"},
     "2c15d5a10219a4c6c3d23f65ea068c13e2cb5ab942cedca28f0d2b1dd6603a1a"},
    {"game.anime-fantasy", "game", 1, {"#032654", "#0267FF", "#F49B67", "#10DA42", "#F7DA24"},
     "0ef747cd476b5bda0c98e0faa30d7ac631c517f5f1524471796ed91fc17698e9"},
    {"game.platform-pop", "game", 1, {"#08244B", "#0B73FF", "#F8975F", "#04DD37", "#FFDC16"},
     "16034a6b992301258c27010b5c8e3b35c7a76b48052419200f3f59b25d8669ca"},
    {"game.strategy-command", "game", 1, {"#0C1F38", "#256DE6", "#DC9A75", "#34C757", "#F1D851"},
     "e604981bcb5ef1d8ae1019ab518dfe1d1d7ee390bc5c3df7784ee69d7672dbd1"},
    {"live.dehaze", "live_commerce", 2, {"#001432", "#0D62F9", "#E58D5E", "#12C93B", "#F6D42A"},
     "f9bed3b30385189c0b6b1cba53364a00f00435eb4d290b1040de3e8e90fcc791"},
    {"live.beauty-soft", "live_commerce", 1, {"#1D324B", "#377BE0", "#DBA88C", "#46C866", "#EAD665"},
     "42befcb9d9e1ba33a5c23966d3c5b3dbcdf9925de17c2feb8bac6e85151a8d8d"},
    {"live.product-white", "live_commerce", 1, {"#142945", "#2E79E6", "#DDA380", "#3ECC62", "#EEDD74"},
     "37f7e2ad8edd8e798fbaa10e5671f7df5a17558d53a868d48c374f872189b53c"},
    {"live.food-warm", "live_commerce", 1, {"#0D203A", "#1B68F7", "#E6814E", "#21C744", "#F8CE1C"},
     "9f69663a0ab21dc58fe696ed683ce50550472a6ba2a1a3b1df29189f3bb9dcd1"},
    {"live.jewelry-clarity", "live_commerce", 1, {"#061934", "#1566F8", "#E39366", "#1ECB44", "#F5D736"},
     "4ccf213bce3d566e68a084a243eba838865b9b2a7d8da99c060635ee577834a1"},
    {"live.warm-host", "live_commerce", 1, {"#11243E", "#256FEC", "#E29870", "#31C852", "#F6D648"},
     "b92f0ac03c4212f02bd26d5fca00dc423fad5f1beacfa1f5f47a6078e87cd9f2"},
    {"live.cool-studio", "live_commerce", 1, {"#0F2038", "#2267EA", "#D6916F", "#2EC252", "#ECD24D"},
     "782ec35e36897488bcf6aef90c567308a4fdd9ec36710337015a791c58fa6f79"},
    {"live.male-grooming", "live_commerce", 1, {"#0B1A2F", "#2362DC", "#D69777", "#33BE51", "#EFD353"},
     "358b8a920f2e9d131a6d8b99cf492408c440a755741427dd4f3b6c637b842130"},
    {"live.fair-skin-balance", "live_commerce", 1, {"#132743", "#2A74E8", "#DCA488", "#37C95B", "#EDD659"},
     "d70628077724f72daebe219abe922d79b3157a6f70039f88d6ba36c6183d1ce3"},
    {"live.deep-skin-balance", "live_commerce", 1, {"#192E4A", "#317CEA", "#E1A67B", "#3FCE62", "#F0DC57"},
     "bcdb37f412294b7f050095d176bc0863d137d9557241460a6e8008c825934160"},
    {"live.hair-sheen", "live_commerce", 1, {"#091C36", "#1A68ED", "#DE946A", "#24C949", "#EDD63D"},
     "9bc3d216ca51a99f2e5a709ebf272afc9178ef8030951a23490525e7a9e74e90"},
    {"live.lowlight-face", "live_commerce", 1, {"#254061", "#4093F1", "#E7B694", "#4EDA76", "#F1E16A"},
     "4c9dd8e3f6b06e07214954c0938c8bbd078ba97c9a54597b842bd5e490bf7c45"},
    {"live.fitness-energy", "live_commerce", 1, {"#051A37", "#0E63FE", "#EC8C59", "#0ECD35", "#FAD521"},
     "cf84f263c302ae40e3be23018787f5771a2ae0a9e35a3820d7343d0240525c60"},
    {"live.outdoor-host", "live_commerce", 1, {"#041937", "#095CEA", "#DB9269", "#25C649", "#EAD23E"},
     "93f5134926c82b456d30a4d7d8a3d8f1639273abcfcebd1b7e4fe5f4d405e2a1"},
    {"commerce.jewelry-sparkle", "ecommerce", 1, {"#051731", "#1161FB", "#E48E60", "#16CA3D", "#F7D72F"},
     "095795161254b8912bba4de32693a696ab5f6e00072c3c8086724f8538b32fd1"},
    {"commerce.tech-graphite", "ecommerce", 1, {"#0D1A2F", "#2C62CA", "#CB9376", "#43B95E", "#E9D364"},
     "f133d52de5f2418dad601ba317c4278e11b82f763bba8f7ebeabfc436d185634"},
    {"commerce.food-appetite", "ecommerce", 1, {"#0D1F39", "#1A67F8", "#E77C46", "#1EC841", "#F8D32F"},
     "1dd27543ce353797693ee303ec51935506b6233f3915650c562b6976a02112ce"},
    {"commerce.home-neutral", "ecommerce", 1, {"#142741", "#2E74E1", "#DA9E7B", "#3EC75F", "#EDD75A"},
     "9a3d05ef9c7af8c6b1079bf0f83e1462d7058465418b0fb0690c4da25f6dcb9a"},
    {"commerce.ceramic-clean", "ecommerce", 1, {"#152841", "#3176DD", "#D8A180", "#43C864", "#EAD861"},
     "8cfea17f25c0669968c02ac7c61977e0d5fff4c2b3672f9affd19e3a015b040a"},
    {"commerce.fresh-produce", "ecommerce", 1, {"#0D203A", "#1B67F8", "#E28454", "#16C740", "#F5D232"},
     "9697eee2815fafc9858225c399fca49fecbf14c2a67535fbb5a5abc477d9fbea"},
    {"commerce.watch-metal", "ecommerce", 1, {"#09162A", "#225FD6", "#D2906D", "#35BE52", "#EDD453"},
     "0965af7110b187800b879ff33ae88aa2664ebb3fdfc16492daa0b7547a5cbf4d"},
    {"commerce.pet-warm", "ecommerce", 1, {"#112641", "#2572ED", "#E19A72", "#30CB53", "#F0D648"},
     "b6d50916e2e0e269b5fcba3a583a2b7dbdbe315a2fd7ecb240ea7c6133e737f6"},
    {"commerce.furniture-wood", "ecommerce", 1, {"#102035", "#2167EA", "#DF8557", "#2CC44B", "#F4CF30"},
     "15995c15bffda43854e578718229d40b9706b8a12cd16280aa70eaa25343fa65"},
    {"starter.low-light", "live_commerce", 2, {"#213C5D", "#3A8FF2", "#E7B490", "#48D971", "#F1E165"},
     "e5a77a7f177f11b4318b4904902773170db6faeec31ac069cbc141729a97f94f"},
    {"creative.night-glow", "creative", 1, {"#1A375F", "#3289F8", "#EBAF85", "#40DA65", "#F7E254"},
     "871870905e9c3b15a34b265513aa34dd038f804249b3f1a0fc72f2d6e8ab9a8e"},
    {"creative.cool-cinema", "creative", 1, {"#122540", "#2B6AE1", "#D39777", "#3DC25C", "#EDD65A"},
     "97044de47d007388c52a5caaa41873566a08001894f901e8a5ed24aba4c2fdb3"},
    {"creative.film-fade", "creative", 1, {"#283647", "#436FC1", "#C3937A", "#56B168", "#DEC66B"},
     "d48a7e73bcd42040bda112f082f40b11e4bf0c9e65f2e4fa6c5f034a4b1b03f8"},
    {"creative.ember-world", "creative", 1, {"#1F2631", "#6C9CEF", "#ED613C", "#22C941", "#FCC51B"},
     "ac2f233c6fd5e52535b9475a5e9b25a82d47985bf995f28c8e3159af6701b3f2"},
    {"creative.moon-garden", "creative", 1, {"#142A47", "#2F76E7", "#D8A183", "#4ECAA7", "#EEDB65"},
     "51a3da695f79480f424a237576bc65dce3c8e8399cb063d0b80c36378a57be8f"},
    {"creative.prism-dream", "creative", 1, {"#0D1550", "#0E07FF", "#E8AA6E", "#29D054", "#ABF21A"},
     "fa569d55da93483fb9e75734660d801c136f337c6f96c92dbdc8de44d3729086"},
    {"creative.acid-forest", "creative", 1, {"#0A2337", "#1169FF", "#E99B6F", "#21D000", "#F9DA37"},
     "24856fc81c4161134acef5bdad6616542e49d29a4db0b389a4166f705d358e4b"},
    {"creative.aqua-gold", "creative", 1, {"#022B3B", "#0494EA", "#DF8A5F", "#2FC64A", "#F8BD18"},
     "36f0b44668ab49d2afd32af4d5a4009373dde3dbb278046e49c378d84ca7cf57"},
    {"creative.candy-infrared", "creative", 1, {"#093849", "#00BDFF", "#EC996D", "#E70DE7", "#F8E52F"},
     "85991c0e3d95bad6b53f2813ded9bb09cfbca323d8a55fddf96a32bbf4630184"},
    {"creative.crimson-ice", "creative", 1, {"#091931", "#0D4ED6", "#CE7F5F", "#3AC05B", "#EAD65E"},
     "3748f91ac2761fafcbb4db69e45dbec90aa297cb252faae02c6ec12dc78d67de"},
    {"creative.lavender-desert", "creative", 1, {"#172746", "#2C71E8", "#DE9576", "#3EC75F", "#F3C848"},
     "939beb32ca820f9b3fb9af7155d7587b8362532a1f34944bc3159698c75d6638"},
    {"creative.emerald-noir", "creative", 1, {"#0C1A24", "#305AB0", "#BF8E74", "#37AC4A", "#E4D174"},
     "b6ef678ccc24385ad10109b6fc1e0bd81bb928108cf60332934d1bcb2c112900"},
};
// clang-format on

LUTBuiltinLook makeLook(const Row& row) {
    const QString id = QString::fromLatin1(row.id);
    // "live.skin-natural": slug "skin_natural", stem "live_skin_natural".
    QString slug = id.section(QLatin1Char('.'), 1);
    slug.replace(QLatin1Char('-'), QLatin1Char('_'));
    QString stem = id;
    stem.replace(QLatin1Char('.'), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString revised = stem + QStringLiteral("_r") + QString::number(row.revision);

    LUTBuiltinLook look;
    look.id = id;
    look.category = QString::fromLatin1(row.category);
    look.displayNameKey = QStringLiteral("lut.look.") + slug;
    look.variantKey = QStringLiteral("lut.variant.balanced");
    look.goalKey = QStringLiteral("lut.goal.") + slug;
    look.defaultStrength = LUTContractGenerated::builtinDefaultStrength;
    for (const char* hex : row.previewHexes)
        look.previewHexes.push_back(QString::fromLatin1(hex));
    look.previewFileName = revised + QStringLiteral("__streamer.jpg");
    look.canonicalSHA256 = QString::fromLatin1(row.canonicalSHA256);
    look.canonicalFileName = QStringLiteral("canonical_") + revised + QStringLiteral(".rvlut");
    return look;
}

}  // namespace

const std::vector<LUTBuiltinLook>& LUTContractGenerated::builtinLooks() {
    static const std::vector<LUTBuiltinLook> table = [] {
        std::vector<LUTBuiltinLook> looks;
        looks.reserve(std::size(rows));
        for (const Row& row : rows)
            looks.push_back(makeLook(row));
        return looks;
    }();
    return table;
}

const LUTBuiltinLook* LUTContractGenerated::builtinLook(QStringView id) {
    for (const LUTBuiltinLook& look : builtinLooks()) {
        if (look.id == id)
            return &look;
    }
    return nullptr;
}

QString LUTContractGenerated::builtinLookFolder() {
    static std::once_flag registered;
    std::call_once(registered, registerBuiltinLookResources);
    return QStringLiteral(":/previews");
}

std::expected<LUTCanonical, LUTContractGenerated::LoadError> LUTContractGenerated::loadBuiltinCanonical(
    QStringView id) {
    return loadBuiltinCanonical(id, builtinLookFolder());
}

std::expected<LUTCanonical, LUTContractGenerated::LoadError> LUTContractGenerated::loadBuiltinCanonical(
    QStringView id, const QString& folder) {
    const LUTBuiltinLook* look = builtinLook(id);
    if (!look)
        return std::unexpected(platform::FileError{platform::FileError::Code::notFound, QString(), 0});
    // Only names from the table reach the path, never outside input.
    QFile file(folder + QLatin1Char('/') + look->canonicalFileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(platform::FileError{platform::FileError::Code::notFound, look->canonicalFileName, 0});
    const QByteArray bytes = file.readAll();
    auto canonical = LUTCanonical::decode(bytes, look->id);
    if (!canonical)
        return std::unexpected(canonical.error());
    return std::move(*canonical);
}

}  // namespace framewell
