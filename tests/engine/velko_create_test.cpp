/*
 * Checks what constructing a TVelko loads from a package, and which exception it throws when it
 * cannot. Most tests start from a minimal valid package, change or remove a member, write it to
 * the fixture's path and construct. The settings are decisive for the readme, which is loaded when
 * they name one. A file that cannot be opened, a broken archive or missing member, a bad picture
 * and badly encoded text each have their own exception type.
 */
#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

#include "engine/SettingsKeys.h"
#include "engine/Velko.h"
#include "platform/Errors.h"
#include "tests/common/TempDir.h"
#include "tests/engine/TestPackage.h"

using testpkg::Package;

namespace {

class VelkoCreate : public testing::Test {
protected:
    TempDir dir;
    std::string path = dir / "datumoj.velka";
    // Returns the path so that the call can stand inside the constructor's argument. Tests that
    // call it in a loop rely on the TVelko of the pass before being destroyed, which frees the
    // file.
    std::string Write(const Package& p) {
        p.Write(path);
        return path;
    }
};

TEST_F(VelkoCreate, LoadsEveryMemberAndStartsWithFlagsDown) {
    Package p = Package::Minimal("windowcaption = Titolo\r\nreadme = info.txt\r\n", "makedir a\n", "");
    p.Set("Velko\\info.txt", "Unua linio\r\nDua linio");
    TVelko v(Write(p));
    EXPECT_EQ(v.Options.GetValue(keys::WindowCaption), "Titolo");
    EXPECT_EQ(v.Logo.Width(), 4);
    EXPECT_EQ(v.Logo.Height(), 3);
    EXPECT_EQ(v.Logo.Pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(v.Cover.Width(), 5);
    EXPECT_EQ(v.Cover32.Width(), 5);
    EXPECT_EQ(v.Cover32.Height(), 2);
    // The last column and row of the 5 by 2 picture, so a shifted or cropped copy would show.
    EXPECT_EQ(v.Cover32.Pixel(4, 1), v.Cover.Pixel(4, 1));
    EXPECT_EQ(v.VelkoFilmeto.FrameSetInfo().FrameCount, 36);
    EXPECT_EQ(v.VelkoFilmeto.FrameSetInfo().FrameWidth, 2);
    EXPECT_EQ(v.VelkoFilmeto.Top, 56);
    EXPECT_EQ(v.VelkoFilmeto.Left, -88);
    ASSERT_NE(v.Readme, nullptr);
    EXPECT_EQ(v.Readme->Strings, (std::vector<std::string>{"Unua linio", "Dua linio"}));
    // The wizard's folder and its other flags start empty and false with the wizard.
    EXPECT_FALSE(v.Uninstall);
}

// The frame count is fixed and the width follows from it by whole division: 36 frames of 2 pixels
// use 72 of the 100, and the remaining 28 make no further frame.
TEST_F(VelkoCreate, StripAlwaysHas36FramesWhateverItsWidth) {
    Package p = Package::Minimal();
    p.Set("Velko\\filmeto.png", testpkg::SmallStrip(100, 3));
    TVelko v(Write(p));
    EXPECT_EQ(v.VelkoFilmeto.FrameSetInfo().FrameCount, 36);
    EXPECT_EQ(v.VelkoFilmeto.FrameSetInfo().FrameWidth, 2);  // 100 / 36
}

TEST_F(VelkoCreate, SettingsMarkIsSkippedAndKeysAreExact) {
    // If the mark in the first row stayed in the text, it would become part of the key and readme
    // would not be found. An empty value counts as no readme. Keys are case sensitive, unlike
    // command words.
    struct Case {
        const char* settings;
        bool readme;
    } cases[] = {
        {"\xEF\xBB\xBFreadme = info.txt", true},
        {"readme=info.txt\n", true},
        {"Readme = info.txt", false},  // another key, which nothing reads
        {"readme = ", false},
        {"windowcaption = x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Package p = Package::Minimal(c.settings);
        p.Set("Velko\\info.txt", "legu min");
        TVelko v(Write(p));
        EXPECT_EQ(v.Readme != nullptr, c.readme);
        if (v.Readme) {
            EXPECT_EQ(v.Readme->Strings, std::vector<std::string>{"legu min"});
        }
    }
}

// An empty member still gives a Readme object, with no lines; a null Readme means that the
// settings name none.
TEST_F(VelkoCreate, EmptyReadmeMemberGivesNoLinesNotTheBytesBeforeIt) {
    Package p = Package::Minimal("readme = info.txt");
    p.Set("Velko\\info.txt", "");
    TVelko v(Write(p));
    ASSERT_NE(v.Readme, nullptr);
    EXPECT_EQ(v.Readme->Count(), 0);
}

// The settings are the one member that may be missing. The "logo = true" written first must be
// gone with it, and with no required files named, the folder check passes.
TEST_F(VelkoCreate, WithoutSettingsMemberTheSettingsAreEmpty) {
    Package p = Package::Minimal("logo = true");
    p.Remove("Velko\\agordoj.txt");
    TVelko v(Write(p));
    EXPECT_EQ(v.Options.GetValue(keys::Logo), "");
    EXPECT_EQ(v.Readme, nullptr);
    EXPECT_TRUE(v.CheckInstallDir(dir.Path()));
    EXPECT_FALSE(v.Uninstall);
}

// The info.txt member is required here because the settings name it as the readme. The message has
// to name both the member and the package.
TEST_F(VelkoCreate, MissingMemberIsNamedInTheError) {
    const char* required[] = {"Velko\\logotipo.bmp", "Velko\\kovrilo.bmp", "Velko\\filmeto.png",
                              "Velko\\skripto.txt",  "Velko\\nuligo.txt",  "Velko\\info.txt"};
    for (const char* name : required) {
        SCOPED_TRACE(name);
        Package p = Package::Minimal("readme = info.txt");
        p.Set("Velko\\info.txt", "x");
        p.Remove(name);
        try {
            TVelko v(Write(p));
            ADD_FAILURE() << "no error";
        } catch (const EPackageError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST_F(VelkoCreate, FileThatIsNoArchiveIsNamedInTheError) {
    std::string archive;
    {
        Package::Minimal().Write(path);
        archive = dir.Read("datumoj.velka");
    }
    // Each copy differs from a good archive in a single byte, so the refusal can be due to that
    // byte alone.
    std::string version11 = archive, mode2 = archive, magic = archive;
    version11[8] = 11;
    mode2[9] = 2;
    magic[0] = 'X';
    for (const std::string& bytes : {std::string("not an archive at all"), std::string(), version11, mode2, magic}) {
        // Ten bytes are enough to include the changed bytes 8 and 9, which tells the copies apart
        // in the trace.
        SCOPED_TRACE(bytes.substr(0, 10));
        dir.Write("datumoj.velka", bytes);
        try {
            TVelko v(path);
            ADD_FAILURE() << "no error";
        } catch (const EPackageError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST_F(VelkoCreate, MissingPackageRaisesTheOpenError) {
    try {
        TVelko v(dir / "nowhere.velka");
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"", 0), 0u) << e.what();
    }
}

// This is why a package has to be closed before its file is written again.
TEST_F(VelkoCreate, PackageStaysOpenWithoutSharing) {
    TVelko v(Write(Package::Minimal()));
    TVelkoArkivo other;
    EXPECT_THROW(other.OpenArchive(path), EFOpenError);
}

TEST_F(VelkoCreate, BadPictureRaisesTheDecodersError) {
    // The decoder's message arrives unchanged, without a member name added. The third row starts
    // like a PNG signature but departs from it after four bytes.
    struct Case {
        const char* member;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"Velko\\logotipo.bmp", "XX not a bitmap", msg::BitmapInvalid},
        {"Velko\\kovrilo.bmp", testpkg::SmallStrip(), msg::BitmapInvalid},  // a PNG is no BMP
        {"Velko\\filmeto.png", "\x89PNG but no more", msg::PngInvalid},
        {"Velko\\logotipo.bmp", "", msg::BitmapInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        Package p = Package::Minimal();
        p.Set(c.member, c.bytes);
        try {
            TVelko v(Write(p));
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A picture that states a size over 256 MiB of pixels is refused before its
// pixels are allocated.
TEST_F(VelkoCreate, HugePictureIsRefused) {
    // The header alone is changed and the file stays tiny. At 4 bytes a pixel, 20000 by 20000
    // would take 1600000000 bytes, far above the limit of 268435456.
    std::string bmp = testpkg::SmallBmp(2, 2);
    PutInt32LE(reinterpret_cast<uint8_t*>(bmp.data()) + 18, 20000);  // width
    PutInt32LE(reinterpret_cast<uint8_t*>(bmp.data()) + 22, 20000);  // height

    std::string png = testpkg::SmallStrip(72, 1);
    // IHDR data starts at 16: width, height; its CRC follows the 13 data bytes.
    auto* b = reinterpret_cast<uint8_t*>(png.data());
    const uint32_t side = 40000;
    for (int i = 0; i < 4; ++i) b[16 + i] = b[20 + i] = static_cast<uint8_t>(side >> (24 - 8 * i));
    // The checksum covers the 4 bytes of the chunk type and the 13 data bytes, 17 in all. Left as
    // it was, it would let a decoder refuse the picture for a wrong checksum instead of its size.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, b + 12, 17));
    for (int i = 0; i < 4; ++i) b[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));

    for (const auto& [member, bytes] : {std::pair<const char*, std::string>{"Velko\\logotipo.bmp", bmp},
                                        {"Velko\\kovrilo.bmp", bmp},
                                        {"Velko\\filmeto.png", png}}) {
        SCOPED_TRACE(member);
        Package p = Package::Minimal();
        p.Set(member, bytes);
        EXPECT_THROW(TVelko v(Write(p)), EInvalidGraphic);
    }
}

// All four texts are decoded during construction, so even a bad cancel script is found before a
// run starts. The byte E9 opens a sequence of three bytes in UTF-8, and the "t" after it cannot
// continue one.
TEST_F(VelkoCreate, TextMemberThatIsNotUtf8RaisesTheMappingError) {
    const char* members[] = {"Velko\\agordoj.txt", "Velko\\info.txt", "Velko\\skripto.txt", "Velko\\nuligo.txt"};
    for (const char* name : members) {
        SCOPED_TRACE(name);
        Package p = Package::Minimal("readme = info.txt");
        p.Set("Velko\\info.txt", "ok");
        // The settings keep a valid first line, so that the fault lies in the encoding of the
        // second one and nowhere else.
        if (std::string(name) == "Velko\\agordoj.txt")
            p.Set(name, "readme = info.txt\r\nx = \xE9t\xE9");
        else
            p.Set(name, "progressmessage \xE9t\xE9");  // ANSI, not UTF-8
        try {
            TVelko v(Write(p));
            ADD_FAILURE() << "no error";
        } catch (const EEncodingError& e) {
            EXPECT_STREQ(e.what(), msg::NoMapping);
        }
    }
}

}  // namespace
