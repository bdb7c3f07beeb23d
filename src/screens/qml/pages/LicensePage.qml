import Qinghedu

// The licences of the libraries in the program.
AssetMarkdownPage {
    objectName: "licensePage"
    title: "许可证"
    asset: "third_party_licenses.md"
}
