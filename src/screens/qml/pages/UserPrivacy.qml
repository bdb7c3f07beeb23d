import Qinghedu

// The privacy policy.
AssetMarkdownPage {
    objectName: "userPrivacy"
    title: "隐私政策"
    asset: "PRIVACY.md"
}
