/*
 * Supplies fixed lists of texts to choose from, ready to be put into a card's fields. Each
 * function keeps its list in a function-local static, built on the first call and handed out by
 * const reference, so later calls build nothing and the reference stays good until the program
 * exits. The functions share no state and can be called in any order. No code here sorts entries
 * or checks their length: the order written is the order returned, and an entry too long for its
 * field would go unnoticed. In code page 932 a full-width character counts two bytes, an ASCII one
 * counts one.
 */
#include "records/Suggestions.h"

using namespace Qt::StringLiterals;

namespace Suggestions {

// Three sexes by six ages, 18 entries, grouped by sex. Index i holds sex i / 6 and age 4 + i % 6:
// for index 8, 8 / 6 = 1 gives 牝 and 4 + 8 % 6 = 6 gives the age, so the entry is 牝６.
const QStringList &sexAge()
{
    // The digits are full-width, so each entry takes 2 + 2 = 4 bytes. A half-width "牡4" is a
    // different string and would not match an entry in an exact comparison.
    static const QStringList list{
        u"牡４"_s, u"牡５"_s, u"牡６"_s, u"牡７"_s, u"牡８"_s, u"牡９"_s,
        u"牝４"_s, u"牝５"_s, u"牝６"_s, u"牝７"_s, u"牝８"_s, u"牝９"_s,
        u"騙４"_s, u"騙５"_s, u"騙６"_s, u"騙７"_s, u"騙８"_s, u"騙９"_s,
    };
    // The static is initialized once even if two threads make the first call together; C++
    // guarantees that for function-local statics.
    return list;
}

// The first four entries go from leading the race to coming from the back of the field, and 自在,
// which is tied to no position, ends the list. Sorting by text would lose that order.
const QStringList &runStyle()
{
    // Two full-width characters each, 4 bytes.
    static const QStringList list{
        u"逃げ"_s, u"先行"_s, u"差し"_s, u"追込"_s, u"自在"_s,
    };
    return list;
}

// Riders by surname, two to four characters: at most 8 of Jockey's 10 bytes.
const QStringList &jockeys()
{
    // The last entry is the only one of four characters: 4 × 2 = 8 bytes. The three-character
    // names take 6 and the others 4. The names follow no sort order, so a search in this list has
    // to look at the entries one by one.
    static const QStringList list{
        u"岡部"_s, u"柴田"_s, u"田原"_s, u"河内"_s,   u"南井"_s,   u"安田"_s,   u"増沢"_s,
        u"的場"_s, u"蛯名"_s, u"横山"_s, u"松永"_s,   u"角田"_s,   u"四位"_s,   u"田中"_s,
        u"佐藤"_s, u"鈴木"_s, u"高橋"_s, u"渡辺"_s,   u"伊藤"_s,   u"山本"_s,   u"中村"_s,
        u"小林"_s, u"加藤"_s, u"吉田"_s, u"山田"_s,   u"佐々木"_s, u"山口"_s,   u"松本"_s,
        u"井上"_s, u"木村"_s, u"林田"_s, u"清水"_s,   u"山崎"_s,   u"森本"_s,   u"池田"_s,
        u"橋本"_s, u"阿部"_s, u"石川"_s, u"小野寺"_s, u"長谷川"_s, u"大和田"_s, u"勅使河原"_s,
    };
    return list;
}

// The order is not a sorted one: ９９ stands before ９８, and ＳＳ comes last, away from ＰＳ.
const QStringList &platform()
{
    // Letters and digits are full-width here, 4 bytes an entry. An ASCII spelling such as "PS"
    // would be another text of 2 bytes.
    static const QStringList list{
        u"ＰＳ"_s,
        u"９９"_s,
        u"９８"_s,
        u"ＳＳ"_s,
    };
    return list;
}

// Ages as text, not numbers. The list starts at 3, so an index is not the age: index 0 is "3" and
// index 3 is "6".
const QStringList &admitAge()
{
    // These digits are ASCII, one byte each, unlike the full-width ages of sexAge(). Keep the two
    // forms apart when editing either list.
    static const QStringList list{
        u"3"_s,
        u"4"_s,
        u"5"_s,
        u"6"_s,
    };
    return list;
}

// Months in calendar order, the month being the index plus one: index 9 is "10". A text sort would
// put "10", "11" and "12" between "1" and "2".
const QStringList &admitMonth()
{
    // ASCII digits without a leading zero, so an entry is one byte up to "9" and two from "10" on.
    static const QStringList list{
        u"1"_s, u"2"_s, u"3"_s, u"4"_s,  u"5"_s,  u"6"_s,
        u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s,
    };
    return list;
}

// Weeks 1 to 4, again the index plus one, as one-byte ASCII digits.
const QStringList &admitWeek()
{
    static const QStringList list{
        u"1"_s,
        u"2"_s,
        u"3"_s,
        u"4"_s,
    };
    return list;
}

// The longer entry comes first, and it sets the room the field needs: シャドーロール has 7 characters, 14
// bytes; ブリンカー has 5, 10 bytes. The small ャ and the long mark ー count two bytes like any other
// full-width character.
const QStringList &equipment()
{
    static const QStringList list{
        u"シャドーロール"_s,
        u"ブリンカー"_s,
    };
    return list;
}

// The longest name, "マークオブディスティンクション", takes all 30 bytes of
// the Sire and DamSire fields.
// NOLINTNEXTLINE(readability-function-size): a table of names
const QStringList &sires()
{
    // The katakana names are in kana order with voiced marks ignored: カコイーシーズ, ガダボート, カッティングブレード.
    // A sort by character code would move ガダボート behind all names in カ, so a new name has to be put
    // in its place by hand. The Latin names start at index 200 with "A.P.Indy" and are
    // alphabetical among themselves; they need far less room, at most 16 bytes, as "Seeking the
    // Gold" does.
    static const QStringList list{
        u"アーティアス"_s,
        u"アイシーグルーム"_s,
        u"アイネスフウジン"_s,
        u"アウザール"_s,
        u"アサカシルバー"_s,
        u"アサティス"_s,
        u"アサヒエンペラー"_s,
        u"アジュディケーティング"_s,
        u"アズマイースト"_s,
        u"アスワン"_s,
        u"アフリート"_s,
        u"アレミロード"_s,
        u"アンドレアモン"_s,
        u"アンバーシャダイ"_s,
        u"イナリワン"_s,
        u"イブンベイ"_s,
        u"イルドブルボン"_s,
        u"インイクストリーミス"_s,
        u"ウインザーノット"_s,
        u"ウォーニング"_s,
        u"エブロス"_s,
        u"エルセニョール"_s,
        u"オグリキャップ"_s,
        u"オジジアン"_s,
        u"カウンテスアップ"_s,
        u"カコイーシーズ"_s,
        u"ガダボート"_s,
        u"カッティングブレード"_s,
        u"カツラギエース"_s,
        u"カツラノハイセイコ"_s,
        u"ギャロップダイナ"_s,
        u"キャロルハウス"_s,
        u"キヨヒダカ"_s,
        u"キンググローリアス"_s,
        u"グランドオペラ"_s,
        u"グリーングラス"_s,
        u"グリーンマウント"_s,
        u"クリエイター"_s,
        u"クリスタルグリッターズ"_s,
        u"クリミナルタイプ"_s,
        u"グルームダンサー"_s,
        u"グレートローマン"_s,
        u"グロウ"_s,
        u"ゲイメセン"_s,
        u"ゴールデンフェザント"_s,
        u"ゴールドレット"_s,
        u"コトノアサブキ"_s,
        u"ゴライタス"_s,
        u"ザーラージル"_s,
        u"サクラサニーオー"_s,
        u"サクラチヨノオー"_s,
        u"サクラトウコウ"_s,
        u"サクラホクトオー"_s,
        u"サクラユタカオー"_s,
        u"サクラロータリー"_s,
        u"サッカーボーイ"_s,
        u"サンキリコ"_s,
        u"サンデーサイレンス"_s,
        u"サンテステフ"_s,
        u"シアトルダンサー"_s,
        u"シェイディハイツ"_s,
        u"ジェイドロバリー"_s,
        u"シェリフズスター"_s,
        u"シェルシュールドール"_s,
        u"シャーディ"_s,
        u"ジャッジアンジェルーチ"_s,
        u"シャルード"_s,
        u"ジョリーズヘイロー"_s,
        u"シリウスシンボリ"_s,
        u"シンボリルドルフ"_s,
        u"スイフトスワロー"_s,
        u"スーパークリーク"_s,
        u"スキャン"_s,
        u"スズパレード"_s,
        u"ステートジャガー"_s,
        u"ステートリードン"_s,
        u"ストームオンザルース"_s,
        u"スプレンディドモーメント"_s,
        u"スマコバクリーク"_s,
        u"スリルショー"_s,
        u"スルーザドラゴン"_s,
        u"セレクト"_s,
        u"セントシーザー"_s,
        u"ソヴィエトスター"_s,
        u"ターナボス"_s,
        u"タイシンフブキ"_s,
        u"ダイタクヘリオス"_s,
        u"タイトスポット"_s,
        u"ダイナガリバー"_s,
        u"ダイナコスモス"_s,
        u"ダイナサンキュー"_s,
        u"ダイヤモンドショール"_s,
        u"ダイユウサク"_s,
        u"タップオンウッド"_s,
        u"タマモクロス"_s,
        u"ダンシングブレーヴ"_s,
        u"ダンスオブライフ"_s,
        u"ダンスホール"_s,
        u"デインヒル"_s,
        u"テューター"_s,
        u"テュデナムキング"_s,
        u"デュラブ"_s,
        u"テンパレートシル"_s,
        u"トウショウサミット"_s,
        u"トウショウペガサス"_s,
        u"ドクターデヴィアス"_s,
        u"トニービン"_s,
        u"トレボロ"_s,
        u"トロメオ"_s,
        u"ナグルスキー"_s,
        u"ナスルエルアラブ"_s,
        u"ナトルーン"_s,
        u"ニシノエトランゼ"_s,
        u"ニシノライデン"_s,
        u"ニチドウアラシ"_s,
        u"ニッポーテイオー"_s,
        u"ニホンピロウイナー"_s,
        u"ノーアテンション"_s,
        u"ノーザンテースト"_s,
        u"ノーパスノーセール"_s,
        u"ノーリュート"_s,
        u"パークリージェント"_s,
        u"バイアモン"_s,
        u"ハギノカムイオー"_s,
        u"ハクタイセイ"_s,
        u"パドスール"_s,
        u"ハヤテミグ"_s,
        u"パレスミュージック"_s,
        u"バンブーアトラス"_s,
        u"バンブービギン"_s,
        u"バンブーメモリー"_s,
        u"ビショップボブ"_s,
        u"ビゼンニシキ"_s,
        u"フェアジャッジメント"_s,
        u"フォーティナイナー"_s,
        u"フォティテン"_s,
        u"フジノフウウン"_s,
        u"ブライアンズタイム"_s,
        u"フラッシュオブスティール"_s,
        u"プルラリズム"_s,
        u"プレクラスニー"_s,
        u"フレンチグローリー"_s,
        u"ヘイルシャム"_s,
        u"ヘクタープロテクター"_s,
        u"ボーザム"_s,
        u"ホクトヘリオス"_s,
        u"ホスピタリティ"_s,
        u"ホリスキー"_s,
        u"ポリネッシュネイビー"_s,
        u"マークオブディスティンクション"_s,
        u"マイニング"_s,
        u"マジックマイルズ"_s,
        u"マルゼンスキー"_s,
        u"ミスターシービー"_s,
        u"ミホシンザン"_s,
        u"ミュージックタイム"_s,
        u"ミルジョージ"_s,
        u"ミルフォード"_s,
        u"ムーンマッドネス"_s,
        u"ムーンライトパレス"_s,
        u"ムクター"_s,
        u"メイワパッサー"_s,
        u"メジロアルダン"_s,
        u"メジロイーグル"_s,
        u"メジロティターン"_s,
        u"メジロデュレン"_s,
        u"メジロモンスニー"_s,
        u"メジロライアン"_s,
        u"メリーナイス"_s,
        u"モガミ"_s,
        u"モガンボ"_s,
        u"モンテプリンス"_s,
        u"ヤエノムテキ"_s,
        u"ヤマニンスキー"_s,
        u"ヤワ"_s,
        u"ライフタテヤマ"_s,
        u"ラグビーボール"_s,
        u"ラシアンボンド"_s,
        u"ラシアンルーブル"_s,
        u"ラストタイクーン"_s,
        u"ラッキーソヴリン"_s,
        u"ランズダーン"_s,
        u"ランドヒリュウ"_s,
        u"ランニングフリー"_s,
        u"リアルシャダイ"_s,
        u"リーチ"_s,
        u"リードホーユー"_s,
        u"リードワンダー"_s,
        u"リヴリア"_s,
        u"リズム"_s,
        u"リンドシェーバー"_s,
        u"ルション"_s,
        u"レジェンドテイオー"_s,
        u"レッツゴーターキン"_s,
        u"ロイヤルアカデミー"_s,
        u"ロイヤルスキー"_s,
        u"ロドリコデトリアーノ"_s,
        u"ワージブ"_s,
        u"ワカオライデン"_s,
        u"ワッスルタッチ"_s,
        u"A.P.Indy"_s,
        u"Bering"_s,
        u"Black Tie Affair"_s,
        u"Broad Brush"_s,
        u"Caerleon"_s,
        u"Capote"_s,
        u"Cozzene"_s,
        u"Danzig"_s,
        u"Darchaan"_s,
        u"Devil's Bag"_s,
        u"Diesis"_s,
        u"El Gran Senor"_s,
        u"Fairy King"_s,
        u"Gone West"_s,
        u"Green Desert"_s,
        u"Gulch"_s,
        u"Highest Honor"_s,
        u"Indian Ridge"_s,
        u"Linamix"_s,
        u"Machiavellian"_s,
        u"Mt.Livermore"_s,
        u"Mtoto"_s,
        u"Nureyev"_s,
        u"Phone Trick"_s,
        u"Pleasant Colony"_s,
        u"Rahy"_s,
        u"Rainbow Quest"_s,
        u"Red Ransom"_s,
        u"Relaunch"_s,
        u"Risen Star"_s,
        u"Sadler's Wells"_s,
        u"Seeking the Gold"_s,
        u"Slew o'Gold"_s,
        u"Spend a Buck"_s,
        u"Storm Cat"_s,
        u"Theatrical"_s,
        u"Tropular"_s,
        u"Unbridled"_s,
        u"Wild Again"_s,
        u"Woodman"_s,
    };
    // Two boxes feed from this one list, so an entry added or moved here changes both.
    return list;
}

} // namespace Suggestions
