import Qinghedu

// The user agreement.
AssetMarkdownPage {
    objectName: "userAgreementPage"
    title: "用户协议"
    asset: "user_agreement.md"
}
