import Qinghedu

// The licence of the product this application derives from.
AssetMarkdownPage {
    objectName: "corvaneLicense"
    title: "Corvane许可证"
    asset: "corvane_license.txt"
}
