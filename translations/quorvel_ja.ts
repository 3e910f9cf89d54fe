<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>CliText</name>
    <message>
        <source>Try &apos;%1--help&apos;.</source>
        <translation>&apos;%1--help&apos; で使い方を表示します。</translation>
    </message>
    <message>
        <source>Output as text (default), json (one object per line), csv, or (measure) openmetrics for Prometheus. The csv header row is left out when the output is appended to a file that already holds data (&gt;&gt;), so it appears once.</source>
        <translation>出力形式: text (既定)、json (1 行に 1 オブジェクト)、csv、または (measure のみ) Prometheus 用の openmetrics。データの入ったファイルに追記する (&gt;&gt;) ときは csv の見出し行を出さないので、見出しは 1 度だけです。</translation>
    </message>
    <message>
        <source>unknown format &apos;%1&apos;</source>
        <translation>&apos;%1&apos; という出力形式はありません</translation>
    </message>
    <message>
        <source>Append the result to FILE as the window&apos;s result log does (Shift-JIS, CR LF), when the window would log it.</source>
        <translation>ウィンドウが記録する結果のとき、ウィンドウの結果ログと同じ形式 (Shift-JIS、CR LF) で FILE に追記します。</translation>
    </message>
    <message>
        <source>Downloads of each file (default 5); the estimate uses all of them.</source>
        <translation>各ファイルのダウンロード回数 (既定 5)。推定にはすべてを使います。</translation>
    </message>
    <message>
        <source>Also trust the CA certificates in FILE (PEM) for https.</source>
        <translation>https で FILE (PEM) の CA 証明書も信頼します。</translation>
    </message>
    <message>
        <source>Give up a download not connected within SECONDS, TLS handshake included (default 10).</source>
        <translation>SECONDS 秒以内 (TLS ハンドシェイクを含む) に接続できないダウンロードをあきらめます (既定 10)。</translation>
    </message>
    <message>
        <source>Give up a download not complete within SECONDS from its start (default 600; 0: no limit). Either limit ends the run with an error.</source>
        <translation>開始から SECONDS 秒以内に終わらないダウンロードをあきらめます (既定 600、0 は無制限)。どちらの制限でも測定はエラーで終わります。</translation>
    </message>
    <message>
        <source>With --format openmetrics: the target label of the run (default: none).</source>
        <translation>--format openmetrics のとき: 測定の target ラベル (既定: なし)。</translation>
    </message>
    <message>
        <source>One URL: bytes of the large download (with --small; no probe).</source>
        <translation>URL が 1 つのとき: 大きいダウンロードのバイト数 (--small と共に。プローブなし)。</translation>
    </message>
    <message>
        <source>One URL: bytes of the small download (with --large).</source>
        <translation>URL が 1 つのとき: 小さいダウンロードのバイト数 (--large と共に)。</translation>
    </message>
    <message>
        <source>One URL: the large download takes this much longer than the small (default 2).</source>
        <translation>URL が 1 つのとき: 大きいダウンロードが小さい方よりこの秒数だけ長くかかるようにします (既定 2)。</translation>
    </message>
    <message>
        <source>The small file, on the same host.</source>
        <translation>同じホスト上の小さいファイル。</translation>
    </message>
    <message>
        <source>measure takes URL, or URL1 and URL2</source>
        <translation>measure には URL、または URL1 と URL2 を指定してください</translation>
    </message>
    <message>
        <source>--large and --small go together</source>
        <translation>--large と --small は両方指定してください</translation>
    </message>
    <message>
        <source>--large and --small are for one URL</source>
        <translation>--large と --small は URL が 1 つのときだけ使えます</translation>
    </message>
    <message>
        <source>--large and --small take bytes, 1 &lt;= small &lt; large &lt;= 2147483647</source>
        <translation>--large と --small はバイト数です (1 &lt;= small &lt; large &lt;= 2147483647)</translation>
    </message>
    <message>
        <source>--seconds takes a number from 0.1 to 3600</source>
        <translation>--seconds は 0.1 から 3600 までの数です</translation>
    </message>
    <message>
        <source>--max-bytes takes a positive number of bytes</source>
        <translation>--max-bytes は正のバイト数です</translation>
    </message>
    <message>
        <source>--rounds takes a number from 1 to 1000</source>
        <translation>--rounds は 1 から 1000 までの数です</translation>
    </message>
    <message>
        <source>--connect-timeout takes seconds from 0.001 to 86400</source>
        <translation>--connect-timeout は 0.001 から 86400 までの秒数です</translation>
    </message>
    <message>
        <source>--max-time takes seconds from 0 to 86400</source>
        <translation>--max-time は 0 から 86400 までの秒数です</translation>
    </message>
    <message>
        <source>No PEM certificate in %1.</source>
        <translation>%1 に PEM 形式の証明書がありません。</translation>
    </message>
    <message>
        <source>quorvel-cli: cannot write %1: %2</source>
        <translation>quorvel-cli: %1 に書き込めません: %2</translation>
    </message>
    <message>
        <source>history has no openmetrics output</source>
        <translation>history には openmetrics 形式の出力はありません</translation>
    </message>
    <message>
        <source>history reads one file</source>
        <translation>history が読むファイルは 1 つです</translation>
    </message>
    <message>
        <source>measure, history or serve</source>
        <translation>measure、history、serve のいずれか</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>コマンドがありません</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation>&apos;%1&apos; というコマンドはありません</translation>
    </message>
    <message>
        <source>The run would move %1 bytes, more than --max-bytes %2.</source>
        <translation>測定の転送量は %1 バイトになり、--max-bytes %2 を超えます。</translation>
    </message>
    <message>
        <source>--max-bytes %1 leaves nothing for the probe.</source>
        <translation>--max-bytes %1 ではプローブに使える分が残りません。</translation>
    </message>
    <message>
        <source>probe</source>
        <translation>プローブ</translation>
    </message>
    <message>
        <source>The probe ended after %1 of %2 bytes.</source>
        <translation>プローブは %2 バイト中 %1 バイトで終わりました。</translation>
    </message>
    <message>
        <source>probe  %1 bytes in %2 ms  settled at %3 byte/s after %4 bytes  sizes %5 / %6</source>
        <translation>プローブ  %1 バイト / %2 ms  %4 バイト後に %3 byte/s で安定  サイズ %5 / %6</translation>
    </message>
    <message>
        <source>The small download ended before the rate settled (slow start or a shaper&apos;s burst): the estimate is biased. Use a larger small size (or let the sizes be fitted).</source>
        <translation>小さいダウンロードが速度の安定する前 (スロースタート、シェーパーのバースト) に終わったため、推定値が偏っています。小さいサイズを大きくしてください (またはサイズを自動で合わせてください)。</translation>
    </message>
    <message>
        <source>The large download took under 1 s: timer steps and stalls weigh more. Use a larger file or --seconds.</source>
        <translation>大きいダウンロードが 1 秒未満でした: タイマーの刻みや一時的な停止の影響が大きくなります。大きいファイルを使うか、--seconds を大きくしてください。</translation>
    </message>
    <message>
        <source>The server ignores ranges: it sent the whole file each time and the first bytes were timed.</source>
        <translation>サーバーが範囲要求を無視します: 毎回ファイル全体を送ってきたため、先頭のバイトだけを計時しました。</translation>
    </message>
    <message>
        <source>The file is shorter than the line needs (%1 bytes were wanted): its whole length was used. A larger file gives a surer figure.</source>
        <translation>ファイルが回線に必要な長さより短いため (%1 バイト必要)、全体を使いました。大きいファイルのほうが確かな数値になります。</translation>
    </message>
    <message>
        <source>--max-bytes made the downloads smaller than the line needs.</source>
        <translation>--max-bytes のため、ダウンロードが回線に必要な大きさより小さくなりました。</translation>
    </message>
    <message>
        <source>The downloads came from different server addresses (%1 and %2): they may not share one path.</source>
        <translation>ダウンロードが異なるサーバーアドレス (%1 と %2) から届きました: 同じ経路ではない可能性があります。</translation>
    </message>
    <message>
        <source>The server closed the connection without sending a byte</source>
        <translation>サーバーが 1 バイトも送らずに接続を閉じました</translation>
    </message>
    <message>
        <source>download %1/%2  URL %3  connect %4 ms  receive %5 ms  %6 bytes  %7 byte/s</source>
        <translation>ダウンロード %1/%2  URL %3  接続 %4 ms  受信 %5 ms  %6 バイト  %7 byte/s</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>URL 1</source>
        <translation>URL 1</translation>
    </message>
    <message>
        <source>URL 2</source>
        <translation>URL 2</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>ホスト</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>サーバー</translation>
    </message>
    <message>
        <source>%1 bytes in %2 ms</source>
        <translation>%1 バイト / %2 ms</translation>
    </message>
    <message>
        <source>, settled at %1 byte/s after %2 bytes</source>
        <translation>、%2 バイト後に %1 byte/s で安定</translation>
    </message>
    <message>
        <source>Probe</source>
        <translation>プローブ</translation>
    </message>
    <message>
        <source>Sizes</source>
        <translation>サイズ</translation>
    </message>
    <message>
        <source>large %1, small %2 bytes (%3)</source>
        <translation>大 %1、小 %2 バイト (%3)</translation>
    </message>
    <message>
        <source>fitted to the line</source>
        <translation>回線に合わせた</translation>
    </message>
    <message>
        <source>as given</source>
        <translation>指定どおり</translation>
    </message>
    <message>
        <source>Download  URL  Connect ms  TTFB ms  Receive ms       Bytes      Byte/s
</source>
        <translation>    回数  URL     接続 ms  TTFB ms     受信 ms    バイト数      Byte/s
</translation>
    </message>
    <message>
        <source>Estimate</source>
        <translation>推定速度</translation>
    </message>
    <message>
        <source>unbounded</source>
        <translation>上限なし</translation>
    </message>
    <message>
        <source>Interval</source>
        <translation>区間</translation>
    </message>
    <message>
        <source>Overhead</source>
        <translation>固定時間</translation>
    </message>
    <message>
        <source> ms per download</source>
        <translation> ms (ダウンロードごと)</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>遅延</translation>
    </message>
    <message>
        <source> ms (median time to first byte)</source>
        <translation> ms (最初のバイトまでの時間の中央値)</translation>
    </message>
    <message>
        <source>Moved</source>
        <translation>転送量</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 バイト</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>%1 byte/s (download %2)</source>
        <translation>%1 byte/s (ダウンロード %2)</translation>
    </message>
    <message>
        <source>Fastest</source>
        <translation>最速</translation>
    </message>
    <message>
        <source>Slowest</source>
        <translation>最遅</translation>
    </message>
    <message>
        <source> by test %1</source>
        <translation> (テスト %1)</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>ログ</translation>
    </message>
    <message>
        <source>cannot listen on %1:%2: %3</source>
        <translation>%1:%2 で待ち受けできません: %3</translation>
    </message>
    <message>
        <source>stopping</source>
        <translation>終了します</translation>
    </message>
    <message>
        <source>SIGHUP: no configuration file to read again</source>
        <translation>SIGHUP: 読み直す設定ファイルがありません</translation>
    </message>
    <message>
        <source>keeping the configuration in use: </source>
        <translation>使用中の設定を続けます: </translation>
    </message>
    <message>
        <source>configuration read again: %1 target(s)</source>
        <translation>設定を読み直しました: ターゲット %1 件</translation>
    </message>
    <message>
        <source>Address and port to serve on, e.g. 127.0.0.1:9841 or :9841.</source>
        <translation>待ち受けるアドレスとポート (例: 127.0.0.1:9841 や :9841)。</translation>
    </message>
    <message>
        <source>The targets, as a JSON file.</source>
        <translation>ターゲットを書いた JSON ファイル。</translation>
    </message>
    <message>
        <source>With --target: the interval between runs.</source>
        <translation>--target のとき: 測定の間隔。</translation>
    </message>
    <message>
        <source>With --target: downloads of each file (default 5).</source>
        <translation>--target のとき: 各ファイルのダウンロード回数 (既定 5)。</translation>
    </message>
    <message>
        <source>With --target: a run longer than this ends as timeout (default 10m).</source>
        <translation>--target のとき: これより長い測定は timeout として終わります (既定 10m)。</translation>
    </message>
    <message>
        <source>Only read the configuration: exit 0 when it is good, else 1.</source>
        <translation>設定を読むだけにします: 正しければ 0、誤りがあれば 1 で終了します。</translation>
    </message>
    <message>
        <source>Append every run the window would log to FILE, as the window&apos;s result log.</source>
        <translation>ウィンドウが記録する測定をすべて、ウィンドウの結果ログの形式で FILE に追記します。</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>余分な引数 &apos;%1&apos; があります</translation>
    </message>
    <message>
        <source>--check-config needs --config FILE</source>
        <translation>--check-config には --config FILE が必要です</translation>
    </message>
    <message>
        <source>%1: %2 target(s)
</source>
        <translation>%1: ターゲット %2 件
</translation>
    </message>
    <message>
        <source>--listen ADDR:PORT is needed</source>
        <translation>--listen ADDR:PORT が必要です</translation>
    </message>
    <message>
        <source>--listen takes ADDR:PORT, not &apos;%1&apos;</source>
        <translation>--listen には &apos;%1&apos; ではなく ADDR:PORT を指定してください</translation>
    </message>
    <message>
        <source>--%1 goes with --target; in a configuration file it is a key</source>
        <translation>--%1 は --target と共に使います。設定ファイルではキーで指定します</translation>
    </message>
    <message>
        <source>--target needs --every DURATION</source>
        <translation>--target には --every DURATION が必要です</translation>
    </message>
    <message>
        <source>--every takes a duration such as 10s, 30m or 1h</source>
        <translation>--every には 10s、30m、1h のような時間を指定してください</translation>
    </message>
    <message>
        <source>--timeout takes a duration such as 10s, 30m or 1h</source>
        <translation>--timeout には 10s、30m、1h のような時間を指定してください</translation>
    </message>
    <message>
        <source>name: empty</source>
        <translation>name: 空です</translation>
    </message>
    <message>
        <source>url1: empty</source>
        <translation>url1: 空です</translation>
    </message>
    <message>
        <source>every: missing</source>
        <translation>every: ありません</translation>
    </message>
    <message>
        <source>rounds: a number from 1 to 1000</source>
        <translation>rounds: 1 から 1000 までの数です</translation>
    </message>
    <message>
        <source>pause: from 0ms to 1h</source>
        <translation>pause: 0ms から 1h までです</translation>
    </message>
    <message>
        <source>timeout: must be positive</source>
        <translation>timeout: 正の値にしてください</translation>
    </message>
    <message>
        <source>the file must hold one object with &quot;targets&quot;</source>
        <translation>ファイルは &quot;targets&quot; を持つ 1 つのオブジェクトにしてください</translation>
    </message>
    <message>
        <source>unknown key</source>
        <translation>不明なキーです</translation>
    </message>
    <message>
        <source>a file name</source>
        <translation>ファイル名にしてください</translation>
    </message>
    <message>
        <source>a list of at least one target</source>
        <translation>1 つ以上のターゲットのリストにしてください</translation>
    </message>
    <message>
        <source>a target is an object</source>
        <translation>ターゲットはオブジェクトにしてください</translation>
    </message>
    <message>
        <source>a string</source>
        <translation>文字列にしてください</translation>
    </message>
    <message>
        <source>a duration such as &quot;10s&quot;, &quot;30m&quot; or &quot;1h&quot;</source>
        <translation>&quot;10s&quot;、&quot;30m&quot;、&quot;1h&quot; のような時間にしてください</translation>
    </message>
    <message>
        <source>a whole number</source>
        <translation>整数にしてください</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is taken by another target</source>
        <translation>&quot;%1&quot; は別のターゲットが使っています</translation>
    </message>
    <message>
        <source>at most two URLs</source>
        <translation>URL は 2 つまでです</translation>
    </message>
    <message>
        <source>COMMAND [options]</source>
        <translation>COMMAND [オプション]</translation>
    </message>
    <message>
        <source>no result log found; looked for %1</source>
        <translation>結果ログが見つかりません。探した場所: %1</translation>
    </message>
    <message>
        <source> and </source>
        <translation>、</translation>
    </message>
    <message>
        <source>%1 to %2 kbps (95 %, ±%3 %)  (%4 to %5 Mbit/s)</source>
        <translation>%1 ～ %2 kbps (95 %、±%3 %)  (%4 ～ %5 Mbit/s)</translation>
    </message>
    <message>
        <source>Final URL</source>
        <translation>最終URL</translation>
    </message>
    <message>
        <source>Final 1</source>
        <translation>最終URL 1</translation>
    </message>
    <message>
        <source>Final 2</source>
        <translation>最終URL 2</translation>
    </message>
    <message>
        <source>The first %1 MiB came at %2 Mbit/s, and the small file is within twice that: the figure is too high. Use a small file of at least twice the burst.</source>
        <translation>最初の %1 MiB が %2 Mbit/s で届き、小さいファイルがその 2 倍に満たないため、結果は高すぎます。バーストの 2 倍以上の小さいファイルを使ってください。</translation>
    </message>
    <message>
        <source>The first %1 MiB came at %2 Mbit/s; the figure is the sustained rate.</source>
        <translation>最初の %1 MiB が %2 Mbit/s で届きました。結果は持続する速度です。</translation>
    </message>
    <message>
        <source>download %1 waited %2 ms and was made again</source>
        <translation>ダウンロード %1 が %2 ms 止まったため、やり直しました</translation>
    </message>
    <message>
        <source>download %1 waited %2 ms</source>
        <translation>ダウンロード %1 が %2 ms 止まりました</translation>
    </message>
    <message>
        <source>The run moves at most this many bytes (default 1 GiB): probe, transfers, uploads and the latency load.</source>
        <translation>測定で転送する最大バイト数 (既定 1 GiB): プローブ、転送、アップロード、遅延測定の負荷を含みます。</translation>
    </message>
    <message>
        <source>Also measure the upload: send generated bodies to URL (PUT unless told otherwise).</source>
        <translation>アップロードも測定します: 生成したデータを URL へ送ります (指定がなければ PUT)。</translation>
    </message>
    <message>
        <source>The upload&apos;s request method: put (default) or post.</source>
        <translation>アップロードの要求メソッド: put (既定) または post。</translation>
    </message>
    <message>
        <source>The file, or with URL2 the large file (none: --upload alone).</source>
        <translation>ファイル。URL2 があるときは大きいファイル (なし: --upload だけ)。</translation>
    </message>
    <message>
        <source>--upload-method takes put or post</source>
        <translation>--upload-method は put か post です</translation>
    </message>
    <message>
        <source>Bufferbloat: latency under load was %1 ms during the downloads against %2 ms at rest, more than %3 ms above it.</source>
        <translation>バッファーブロート: ダウンロード中の負荷時遅延は %1 ms で、静止時の %2 ms より %3 ms 以上大きくなりました。</translation>
    </message>
    <message>
        <source>Bufferbloat: latency under load was %1 ms during the uploads against %2 ms at rest, more than %3 ms above it.</source>
        <translation>バッファーブロート: アップロード中の負荷時遅延は %1 ms で、静止時の %2 ms より %3 ms 以上大きくなりました。</translation>
    </message>
    <message>
        <source>latency</source>
        <translation>遅延</translation>
    </message>
    <message>
        <source>upload %1 waited %2 ms and was made again</source>
        <translation>アップロード %1 は %2 ms 止まり、やり直しました</translation>
    </message>
    <message>
        <source>upload %1 waited %2 ms</source>
        <translation>アップロード %1 は %2 ms 止まりました</translation>
    </message>
    <message>
        <source>Stalled: %1.</source>
        <translation>停止: %1。</translation>
    </message>
    <message>
        <source>The line&apos;s rate did not hold steady during the probe (loss, or a line that keeps changing): the sizes were made long enough to average it, and the figure is less sure.</source>
        <translation>事前測定の間、回線の速度が安定しませんでした (パケット損失か、変動し続ける回線)。平均がとれる長さにサイズを決めましたが、結果の確かさは下がります。</translation>
    </message>
    <message>
        <source>The rounds disagree with the estimate: their median, %1 Mbit/s, is outside its 95 % interval. Measure again.</source>
        <translation>各回の結果が推定値と合いません。その中央値 %1 Mbit/s が 95 % 区間の外にあります。もう一度測定してください。</translation>
    </message>
    <message>
        <source></source>
        <translation>プローブの間、回線速度が安定しませんでした (損失、または変わり続ける回線): サイズは平均できる長さにしましたが、数値の確かさは落ちます。</translation>
    </message>
    <message>
        <source>The file changed during the measurement: %1</source>
        <translation>測定中にファイルが変わりました: %1</translation>
    </message>
    <message>
        <source>  stalled for %1 ms: made again</source>
        <translation>  %1 ms 停止: やり直し</translation>
    </message>
    <message>
        <source>upload %1/%2  URL %3  connect %4 ms  send %5 ms  %6 bytes  %7 byte/s</source>
        <translation>アップロード %1/%2  URL %3  接続 %4 ms  送信 %5 ms  %6 バイト  %7 byte/s</translation>
    </message>
    <message>
        <source>  stalled for %1 ms</source>
        <translation>  %1 ms 停止</translation>
    </message>
    <message>
        <source>  (stalled: made again)</source>
        <translation>  (停止: やり直し)</translation>
    </message>
    <message>
        <source>quorvel-cli: cannot write the result log %1: %2</source>
        <translation>quorvel-cli: 結果ログ %1 に書き込めません: %2</translation>
    </message>
    <message>
        <source>The large downloads ran at %1 Mbit/s in their second halves, the estimate is %2 Mbit/s: the line&apos;s rate did not hold (loss, a changing line). Measure again, or longer with --seconds.</source>
        <translation>大きいファイルは後半 %1 Mbit/s で届き、推定値は %2 Mbit/s です。回線の速度が保たれませんでした (パケット損失か、変動する回線)。もう一度、または --seconds で長く測定してください。</translation>
    </message>
    <message>
        <source>Upload URL</source>
        <translation>アップロードURL</translation>
    </message>
    <message>
        <source>Upload sizes</source>
        <translation>アップロードサイズ</translation>
    </message>
    <message>
        <source>Upload estimate</source>
        <translation>アップロード推定</translation>
    </message>
    <message>
        <source>Upload interval</source>
        <translation>アップロード区間</translation>
    </message>
    <message>
        <source>%1 to %2 Mbit/s (95 %)</source>
        <translation>%1 ～ %2 Mbit/s (95 %)</translation>
    </message>
    <message>
        <source>Upload moved</source>
        <translation>アップロード量</translation>
    </message>
    <message>
        <source>Upload warning</source>
        <translation>アップロード警告</translation>
    </message>
    <message>
        <source>Upload result</source>
        <translation>アップロード結果</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>Idle latency</source>
        <translation>静止時遅延</translation>
    </message>
    <message>
        <source> (median handshake of %1 probes, %2 lost)</source>
        <translation> (プローブ %1 回のハンドシェイクの中央値、%2 回失敗)</translation>
    </message>
    <message>
        <source>Jitter</source>
        <translation>ジッター</translation>
    </message>
    <message>
        <source>all %1 probes lost</source>
        <translation>プローブ %1 回がすべて失敗</translation>
    </message>
    <message>
        <source>Loaded latency</source>
        <translation>負荷時遅延</translation>
    </message>
    <message>
        <source>download %1 (90 %: %2)</source>
        <translation>ダウンロード %1 (90 %: %2)</translation>
    </message>
    <message>
        <source>upload %1 (90 %: %2)</source>
        <translation>アップロード %1 (90 %: %2)</translation>
    </message>
    <message>
        <source>download %1 RPM</source>
        <translation>ダウンロード %1 RPM</translation>
    </message>
    <message>
        <source>upload %1 RPM</source>
        <translation>アップロード %1 RPM</translation>
    </message>
    <message>
        <source>Responsiveness</source>
        <translation>応答性</translation>
    </message>
    <message>
        <source>upload= needs a URL</source>
        <translation>upload= には URL が必要です</translation>
    </message>
    <message>
        <source>The estimate is %1 % above what the large downloads sustained in their second halves (%2 Mbit/s): the start of every response came faster, and the small download carries less of it than the large. Use a larger small file, or let the sizes be fitted.</source>
        <translation>推定値は、大きいファイルが後半で保った速度 (%2 Mbit/s) より %1 % 高くなっています。各応答の始めが速く届き、小さいファイルではその分が大きいファイルより少ないためです。より大きい小さいファイルを使うか、サイズを回線に合わせてください。</translation>
    </message>
    <message>
        <source>listening on %1</source>
        <translation>%1 で待ち受けています</translation>
    </message>
    <message>
        <source>cannot write the result log %1: %2 (counted in quorvel_log_writes_failed_total; told once)</source>
        <translation>結果ログ %1 に書き込めません: %2 (quorvel_log_writes_failed_total で数えます。知らせるのは 1 度だけです)</translation>
    </message>
    <message>
        <source>quorvel-cli serve: cannot write a JSON line to standard output: %1</source>
        <translation>quorvel-cli serve: 標準出力に JSON の行を書き込めません: %1</translation>
    </message>
    <message>
        <source>Measures targets on a schedule and serves the results to Prometheus at /metrics (also /-/healthy and
/-/ready). One run at a time; each target&apos;s runs are spread by up to a tenth of its interval.
Every run is also printed on stdout as a JSON line with its &quot;target&quot;.

Targets come from --config FILE (JSON, read again on SIGHUP) or from one --target with --every.
A target measures one file (&quot;url&quot;, byte ranges fitted to the line, as &apos;measure URL&apos;) or a large and a
small file (&quot;url1&quot;, &quot;url2&quot;); its optional &quot;upload&quot; URL is measured after its downloads, within the
same &quot;max_bytes&quot; (default: 1 GiB a day spread over the target&apos;s runs, 32 MiB to 1 GiB a run);
latency is probed in every run.
Durations: 250ms, 10s, 30m, 1h, 1h30m. SIGTERM or SIGINT ends it (status 0), a run in progress too.
Exit status 1: a usage or configuration error, or the address cannot be listened on.</source>
        <translation>スケジュールに従ってターゲットを測定し、結果を Prometheus 向けに /metrics で提供します (/-/healthy と
/-/ready も)。測定は 1 度に 1 つで、各ターゲットの測定は間隔の 10 分の 1 まで前後にずらします。
各測定は &quot;target&quot; 付きの JSON の行としても標準出力に出力します。

ターゲットは --config FILE (JSON、SIGHUP で読み直します) か、1 つの --target と --every で指定します。
ターゲットは 1 つのファイル (&quot;url&quot;、&apos;measure URL&apos; と同じく回線に合わせたバイト範囲) か、大きいファイルと
小さいファイル (&quot;url1&quot;、&quot;url2&quot;) を測定します。任意の &quot;upload&quot; URL はダウンロードの後に同じ
&quot;max_bytes&quot; (既定: 1 日 1 GiB をターゲットの測定で分けた量、1 回 32 MiB～1 GiB) の中で測定します。
遅延は毎回測ります。
期間: 250ms、10s、30m、1h、1h30m。SIGTERM か SIGINT で終了します (ステータス 0、測定中でも)。
終了ステータス 1: 使い方か設定の誤り、またはアドレスで待ち受けできないとき。</translation>
    </message>
    <message>
        <source>One target: its name and its file (or its large and small file), and with ,upload=URL an upload after them.</source>
        <translation>1 つのターゲット: 名前とファイル (または大きいファイルと小さいファイル)。,upload=URL でその後にアップロードも測定します。</translation>
    </message>
    <message>
        <source>With --target: pause between downloads, a duration or bare milliseconds (default %1ms).</source>
        <translation>--target のとき: ダウンロードの間の待ち時間。期間、または単位なしのミリ秒 (既定 %1ms)。</translation>
    </message>
    <message>
        <source>With --target: the bytes a run may move, probe and upload included (default: 1 GiB a day over the runs of a day, at least 32 MiB, at most 1 GiB).</source>
        <translation>--target のとき: 1 回の測定で転送してよいバイト数 (プローブとアップロードを含む。既定: 1 日 1 GiB をその日の測定で分けた量、32 MiB 以上 1 GiB 以下)。</translation>
    </message>
    <message>
        <source>give either --config FILE or --target NAME=URL</source>
        <translation>--config FILE か --target NAME=URL のどちらかを指定してください</translation>
    </message>
    <message>
        <source>url: empty</source>
        <translation>url: 空です</translation>
    </message>
    <message>
        <source>max_bytes: a positive number of bytes</source>
        <translation>max_bytes: 正のバイト数です</translation>
    </message>
    <message>
        <source>either url (one file) or url1 and url2 (two files)</source>
        <translation>url (1 つのファイル) か url1 と url2 (2 つのファイル) のどちらかです</translation>
    </message>
    <message>
        <source>missing: url (one file) or url1 and url2 (two files)</source>
        <translation>ありません: url (1 つのファイル) または url1 と url2 (2 つのファイル)</translation>
    </message>
    <message>
        <source>missing: with url1 the small file (or url alone for one file)</source>
        <translation>ありません: url1 には小さいファイルが必要です (1 つのファイルなら url だけ)</translation>
    </message>
    <message>
        <source>empty</source>
        <translation>空です</translation>
    </message>
    <message>
        <source>a positive whole number of bytes</source>
        <translation>正の整数のバイト数です</translation>
    </message>
    <message>
        <source>NAME=URL or NAME=URL1,URL2 expected</source>
        <translation>NAME=URL または NAME=URL1,URL2 の形で指定してください</translation>
    </message>
    <message>
        <source>URL2 is empty</source>
        <translation>URL2 が空です</translation>
    </message>
    <message>
        <source>Pause between downloads, a duration or bare milliseconds (default %1ms).</source>
        <translation>ダウンロードの間の待ち時間。期間、または単位なしのミリ秒 (既定 %1ms)。</translation>
    </message>
    <message>
        <source>--pause takes a duration up to 1h such as 250ms or 2s, or milliseconds</source>
        <translation>--pause は 250ms や 2s のような 1h までの期間、またはミリ秒です</translation>
    </message>
    <message>
        <source> (%1 times, the last at line %2)</source>
        <translation> (%1 回、最後は %2 行目)</translation>
    </message>
    <message>
        <source>The log (default resultlog.txt in the working directory, else run/resultlog.txt under it: where the window keeps it when started there, or by scripts/run.sh; else ~/.local/state/quorvel/resultlog.txt, where the hourly timer writes it).</source>
        <translation>ログ (既定は作業フォルダーの resultlog.txt、なければその下の run/resultlog.txt: ウィンドウをそこで起動したとき、または scripts/run.sh で起動したときにウィンドウが記録する場所。それもなければ毎時のタイマーが記録する ~/.local/state/quorvel/resultlog.txt)。</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Line-speed measurement without a window.

Commands:
  measure URL         measure with one file (ranges of it, sizes fitted to the line)
  measure URL1 URL2   measure with a large and a small file on one server
  history [FILE]      print the entries of a result log (default resultlog.txt, run/resultlog.txt or the
                      timer&apos;s ~/.local/state/quorvel/resultlog.txt)
  serve               measure on a schedule and serve the results to Prometheus

&apos;quorvel-cli COMMAND --help&apos; describes each command.</source>
        <translation>ウィンドウなしの回線速度測定。

コマンド:
  measure URL         1 つのファイルで測定 (その範囲を使い、サイズは回線に合わせる)
  measure URL1 URL2   1 台のサーバー上の大きいファイルと小さいファイルで測定
  history [FILE]      結果ログの記録を出力 (既定 resultlog.txt、run/resultlog.txt、またはタイマーの
                      ~/.local/state/quorvel/resultlog.txt)
  serve               スケジュールに従って測定し、結果を Prometheus に提供

各コマンドの説明は &apos;quorvel-cli COMMAND --help&apos; で表示します。</translation>
    </message>
    <message>
        <source>Prints every entry of a result log (Shift-JIS, CR LF, as the window and &apos;measure --log&apos; write it):
URL 1, URL 2, the date-time text, kbps, Mbps, and the time in ISO 8601 where the text can be read;
for the lines &apos;measure --format json&apos; appends, also the intervals, the upload, the latencies, the
warnings and the result (csv: in columns after time, when any entry has them).
A damaged or partial entry is skipped; each kind of damage is reported once on stderr, with the line of
its first occurrence and how often it occurs.</source>
        <translation>結果ログ (ウィンドウと &apos;measure --log&apos; が書く Shift-JIS、CR LF の形式) のすべての記録を出力します:
URL 1、URL 2、日時の文字列、kbps、Mbps、日時が読めるときは ISO 8601 の時刻。
&apos;measure --format json&apos; が追記する行では、さらに区間、アップロード、遅延、警告、結果も出力します
(csv では、それらを持つ記録があるとき time の後の列に)。
壊れた記録や途中までの記録は読み飛ばし、その種類ごとに一度だけ、最初の行番号と回数を標準エラー出力に知らせます。</translation>
    </message>
    <message>
        <source>No latency probes (at rest or under load).</source>
        <translation>遅延のプローブを行いません (静止時も負荷時も)。</translation>
    </message>
    <message>
        <source>latency under load</source>
        <translation>負荷時の遅延</translation>
    </message>
    <message>
        <source>Measure with the URLs the server names in HOST/.well-known/nq (the IETF IPPM responsiveness draft&apos;s configuration, version 1): its large object for the downloads, its upload URL (POST) for the upload, its small object for the latency probes. HOST: a name (https), https://HOST or http://HOST/. A configuration that breaks a rule ends the run before anything is measured.</source>
        <translation>サーバーが HOST/.well-known/nq で示す URL で測定します (IETF IPPM 応答性ドラフトの設定、バージョン 1): 大きなオブジェクトをダウンロードに、アップロード URL (POST) をアップロードに、小さなオブジェクトを遅延プローブに使います。HOST: ホスト名 (https)、https://HOST または http://HOST/。規則に反する設定では何も測定せずに終了します。</translation>
    </message>
    <message>
        <source>--nq takes its URLs from the server: no URL and no --upload</source>
        <translation>--nq は URL をサーバーから取ります: URL と --upload は指定できません</translation>
    </message>
    <message>
        <source>%1 is not JSON: %2</source>
        <translation>%1 は JSON ではありません: %2</translation>
    </message>
    <message>
        <source>%1 is not a JSON object</source>
        <translation>%1 は JSON オブジェクトではありません</translation>
    </message>
    <message>
        <source>%1: the field &quot;%2&quot; is given twice</source>
        <translation>%1: フィールド &quot;%2&quot; が 2 回あります</translation>
    </message>
    <message>
        <source>%1: no &quot;version&quot;</source>
        <translation>%1: &quot;version&quot; がありません</translation>
    </message>
    <message>
        <source>%1: version %2 is not known; only version 1 is</source>
        <translation>%1: バージョン %2 は未知です。使えるのはバージョン 1 だけです</translation>
    </message>
    <message>
        <source>%1: no &quot;urls&quot; object</source>
        <translation>%1: &quot;urls&quot; オブジェクトがありません</translation>
    </message>
    <message>
        <source>%1: no &quot;%2&quot; in &quot;urls&quot;</source>
        <translation>%1: &quot;urls&quot; に &quot;%2&quot; がありません</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; is not an absolute http or https URL</source>
        <translation>%1: &quot;%2&quot; は http または https の絶対 URL ではありません</translation>
    </message>
    <message>
        <source>%1: the large, small and upload URLs must be on one host and port</source>
        <translation>%1: 大きなオブジェクト、小さなオブジェクト、アップロードの URL は同じホストとポートでなければなりません</translation>
    </message>
    <message>
        <source>%1: &quot;test_endpoint&quot; is not a host name</source>
        <translation>%1: &quot;test_endpoint&quot; はホスト名ではありません</translation>
    </message>
    <message>
        <source>--nq takes a host or an http or https URL: %1</source>
        <translation>--nq にはホストか http または https の URL を指定します: %1</translation>
    </message>
    <message>
        <source>%1 is larger than a configuration (%2 bytes at most)</source>
        <translation>%1 は設定としては大きすぎます (最大 %2 バイト)</translation>
    </message>
    <message>
        <source>No server configuration at %1: HTTP %2</source>
        <translation>%1 にサーバー設定がありません: HTTP %2</translation>
    </message>
    <message>
        <source>No server configuration at %1: %2</source>
        <translation>%1 にサーバー設定がありません: %2</translation>
    </message>
    <message>
        <source>%1: %2 connections, %3 Mbit/s, %4</source>
        <translation>%1: 接続 %2、%3 Mbit/s、%4</translation>
    </message>
    <message>
        <source>upload capacity</source>
        <translation>アップロード容量</translation>
    </message>
    <message>
        <source>download capacity</source>
        <translation>ダウンロード容量</translation>
    </message>
    <message>
        <source>goodput</source>
        <translation>グッドプット</translation>
    </message>
    <message>
        <source>responsiveness</source>
        <translation>応答性</translation>
    </message>
    <message>
        <source>No capacity phase: after the timed transfers, four load transfers for the latency under load as before (cheaper).</source>
        <translation>容量の測定を行いません: 時間を計る転送の後は、従来どおり 4 つの転送で負荷時の遅延を測ります (転送量が少なくなります)。</translation>
    </message>
    <message>
        <source>The capacity phase&apos;s load-generating connections: N from the start, none added (1 to 16; default: one more each interval until goodput is stable).</source>
        <translation>容量測定で負荷を生む接続の数: 最初から N 個で、増やしません (1～16。既定: グッドプットが安定するまで間隔ごとに 1 つ増やす)。</translation>
    </message>
    <message>
        <source>ID, the interval duration: goodput is summed and a connection added per interval (default 1 s).</source>
        <translation>ID、間隔の長さ: 間隔ごとにグッドプットを合計し、接続を 1 つ増やします (既定 1 秒)。</translation>
    </message>
    <message>
        <source>MAD, the moving average distance: intervals in a moving average and in a stability test (default 4).</source>
        <translation>MAD、移動平均の幅: 移動平均と安定性の判定に使う間隔の数 (既定 4)。</translation>
    </message>
    <message>
        <source>SDT, the standard deviation tolerance: stable when the standard deviation of the last MAD moving averages is within this percent of the latest (default 5).</source>
        <translation>SDT、標準偏差の許容値: 直近 MAD 個の移動平均の標準偏差が最新の値のこの割合 (%) 以内なら安定とします (既定 5)。</translation>
    </message>
    <message>
        <source>MPS, the time limit of each stage (goodput, then responsiveness; default 10 s).</source>
        <translation>MPS、各段階 (グッドプット、次に応答性) の制限時間 (既定 10 秒)。</translation>
    </message>
    <message>
        <source>The most load-generating connections (default 16).</source>
        <translation>負荷を生む接続の最大数 (既定 16)。</translation>
    </message>
    <message>
        <source>--connections takes a number from 1 to 16</source>
        <translation>--connections は 1 から 16 までの数です</translation>
    </message>
    <message>
        <source>--interval and --stage-limit take seconds from 0.01</source>
        <translation>--interval と --stage-limit は 0.01 以上の秒数です</translation>
    </message>
    <message>
        <source>--moving-average takes a number from 2 to 100</source>
        <translation>--moving-average は 2 から 100 までの数です</translation>
    </message>
    <message>
        <source>--max-connections takes a number from 1 to 64</source>
        <translation>--max-connections は 1 から 64 までの数です</translation>
    </message>
    <message>
        <source>--stability-tolerance takes a percent above 0, at most 100</source>
        <translation>--stability-tolerance は 0 より大きく 100 以下の割合 (%) です</translation>
    </message>
    <message>
        <source>The server took %1 load connections and refused more: the capacity is what they carried.</source>
        <translation>サーバーは負荷接続を %1 個まで受け付け、それ以上を拒みました: 容量はそれらの接続が運んだ量です。</translation>
    </message>
    <message>
        <source>The load connections retransmitted %1 % of the segments they sent: the line loses packets.</source>
        <translation>負荷接続は送信したセグメントの %1 % を再送しました: 回線でパケットが失われています。</translation>
    </message>
    <message>
        <source>%1 % of the segments the load connections received came out of order: the line loses packets.</source>
        <translation>負荷接続が受信したセグメントの %1 % が順序どおりに届きませんでした: 回線でパケットが失われています。</translation>
    </message>
    <message>
        <source>The byte budget (--max-bytes) ran out during the capacity phase: its confidence is low.</source>
        <translation>容量の測定中に転送量の上限 (--max-bytes) に達しました: 信頼度は低です。</translation>
    </message>
    <message>
        <source>A load connection failed and ended the capacity phase: %1</source>
        <translation>負荷接続が失敗し、容量の測定が終わりました: %1</translation>
    </message>
    <message>
        <source> (one connection: %1 Mbit/s ±%2 %)</source>
        <translation> (1 接続: %1 Mbit/s ±%2 %)</translation>
    </message>
    <message>
        <source> (one connection: %1 Mbit/s)</source>
        <translation> (1 接続: %1 Mbit/s)</translation>
    </message>
    <message>
        <source>Upload %1 Mbit/s over one connection</source>
        <translation>アップロード %1 Mbit/s (1 接続)</translation>
    </message>
    <message>
        <source>Download %1 Mbit/s over one connection</source>
        <translation>ダウンロード %1 Mbit/s (1 接続)</translation>
    </message>
    <message>
        <source>Upload %1 Mbit/s over %2 connections</source>
        <translation>アップロード %1 Mbit/s (%2 接続)</translation>
    </message>
    <message>
        <source>Download %1 Mbit/s over %2 connections</source>
        <translation>ダウンロード %1 Mbit/s (%2 接続)</translation>
    </message>
    <message>
        <source>  capacity %1 to %2 Mbit/s (95 %), confidence %3%4
</source>
        <translation>  容量 %1 ～ %2 Mbit/s (95 %)、信頼度 %3%4
</translation>
    </message>
    <message>
        <source>: the byte budget ran out</source>
        <translation>: 転送量の上限に達しました</translation>
    </message>
    <message>
        <source>  responsiveness %1 RPM (foreign %2, loaded %3): TCP %4 ms, TLS %5 ms, HTTP %6 ms, self %7 ms (the load connections&apos; kernel RTT)
</source>
        <translation>  応答性 %1 RPM (外部 %2、負荷接続 %3): TCP %4 ms、TLS %5 ms、HTTP %6 ms、自己 %7 ms (負荷接続のカーネルの RTT)
</translation>
    </message>
    <message>
        <source>  loss %1 % (retransmitted segments of %2 sent)</source>
        <translation>  損失 %1 % (送信 %2 セグメント中の再送)</translation>
    </message>
    <message>
        <source>  loss %1 % (out-of-order segments of %2 received)</source>
        <translation>  損失 %1 % (受信 %2 セグメント中の順序の乱れ)</translation>
    </message>
    <message>
        <source>Measures the line speed with one file, or with two files on one web server.
A large and a small download are fetched alternately, N times each, and the speed is the difference of
their sizes over the difference of their average receive times. http and https.

With one URL both downloads are byte ranges of that file (the first BYTES of it). Their sizes are fitted
to the line by a short probe first (one to three seconds): the small one ends well past the ramp up to the
line&apos;s rate (TCP slow start, a shaper&apos;s burst), the large one takes --seconds longer. With two URLs,
URL 1 is the large file and URL 2 the small one.

Besides the estimate: per download the connect, time-to-first-byte and receive times; latency_ms, the
median time to first byte; overhead_ms, the intercept of receive time over size (the part of every
receive time that does not grow with the size: request, server and round trip, plus whatever the ramp
costs both downloads alike); a 95 % interval from the fit of receive time on size; the server&apos;s address;
and warnings where the figure is less sure.

--upload URL sends generated bodies to URL after the downloads (or alone, without URL1): sizes fitted by
an upload probe, timed to the server&apos;s answer, which must be 2xx after the whole body; the figures are
under &apos;upload&apos;. Latency: 10 probes at rest before the first transfer (handshake of a fresh connection).

Capacity: after the timed transfers of each direction, working conditions as the IETF IPPM responsiveness
draft builds them: load-generating connections, one more each interval (ID) until the moving average of
goodput over MAD intervals is stable (SDT), at most --max-connections; then probes until responsiveness is
stable too, each stage within MPS. &apos;capacity&apos; is what the line carried at saturation, with its connections,
a 95 % interval and the draft&apos;s confidence (low, medium, high); responsiveness is the draft&apos;s figure of
foreign probes (TCP, TLS and HTTP round trips on fresh connections, at most MNP 100 a second and within PTC
5 % of goodput) and self probes, the load connections&apos; kernel RTT (TCP_INFO: over HTTP/1.1 a busy connection
takes no request), each a single-sided trimmed mean at TMP 95 % over the last MAD intervals. loss_percent:
the upload&apos;s retransmitted segments over segments sent, the download&apos;s out-of-order segments over
segments received. --no-capacity runs the old load of four transfers for the latency under load instead;
--no-latency leaves out the probes at rest (and, with --no-capacity, those under load).

Exit status: 0 accepted; 2 ended by a test or marked by a verdict (the result is still printed);
1 error (the pair, the network, a file, standard output); 130, 143, 129 interrupted by Ctrl-C, SIGTERM or
SIGHUP (the downloads so far are printed, nothing is logged). With --upload, the worse of the two
directions.</source>
        <translation>1 つのファイル、または 1 台の ウェブサーバー上の 2 つのファイルで回線速度を測定します。
大きいダウンロードと小さいダウンロードを交互に N 回ずつ行い、サイズの差を平均受信時間の差で割って
速度とします。http と https に対応します。

URL が 1 つのときは、どちらのダウンロードもそのファイルのバイト範囲 (先頭 BYTES バイト) です。サイズは
最初の短いプローブ (1～3 秒) で回線に合わせます: 小さい方は回線速度に達するまでの立ち上がり (TCP の
スロースタート、シェーパーのバースト) を十分に過ぎてから終わり、大きい方はそれより --seconds 長くかかります。
URL が 2 つのときは、URL 1 が大きいファイル、URL 2 が小さいファイルです。

推定値のほかに: ダウンロードごとの接続時間、最初のバイトまでの時間、受信時間; latency_ms (最初の
バイトまでの時間の中央値); overhead_ms (サイズに対する受信時間の切片: 受信時間のうちサイズによらない
部分、つまり要求、サーバー、往復の時間と、両方のダウンロードに等しくかかる立ち上がりの分); 受信時間を
サイズに当てはめた直線による 95 % 区間; サーバーのアドレス; 数値の確かさが落ちるときの警告。

--upload URL はダウンロードの後に (URL1 がなければそれだけを) 生成したデータを URL へ送ります: サイズは
アップロードのプローブで合わせ、サーバーの応答までを計ります。応答はデータをすべて受け取った後の 2xx で
なければなりません。結果は &apos;upload&apos; の下に出ます。遅延: 最初の転送の前に静止時のプローブを 10 回
(新しい接続のハンドシェイク)。

容量: 各方向の時間を計る転送の後に、IETF IPPM 応答性ドラフトの定める作業条件をつくります: 負荷を生む接続を
間隔 (ID) ごとに 1 つずつ増やし、MAD 間隔の移動平均のグッドプットが安定する (SDT) まで続けます (最大
--max-connections)。その後、応答性も安定するまでプローブを続けます。各段階は MPS 以内です。&apos;capacity&apos; は
飽和時に回線が運んだ量で、接続数、95 % 区間、ドラフトの信頼度 (&apos;low&apos;、&apos;medium&apos;、&apos;high&apos;) を添えます。応答性は
ドラフトの数値で、外部プローブ (新しい接続での TCP、TLS、HTTP の往復。毎秒 MNP 100 回まで、グッドプットの
PTC 5 % 以内) と自己プローブ (負荷接続のカーネルの RTT、TCP_INFO: HTTP/1.1 では転送中の接続に要求を
送れないため) の、直近 MAD 間隔の TMP 95 % 片側トリム平均から求めます。loss_percent: アップロードは再送
セグメント数 / 送信セグメント数、ダウンロードは順序の乱れた受信セグメント数 / 受信セグメント数。
--no-capacity では代わりに従来の 4 つの転送による負荷時遅延の測定を行います。--no-latency は静止時の
プローブを行いません (--no-capacity のときは負荷時のプローブも)。

終了ステータス: 0 採用; 2 テストで終了、または判定で印が付いた (結果は出力します);
1 エラー (URL の組、ネットワーク、ファイル、標準出力); 130、143、129 Ctrl-C、SIGTERM、SIGHUP による
中断 (それまでのダウンロードを出力し、ログには書きません)。--upload のときは 2 つの方向のうち悪い方。</translation>
    </message>
    <message>
        <source>nothing left of the byte budget</source>
        <translation>転送量の上限に余りがありません</translation>
    </message>
    <message>
        <source>Write the output to FILE instead of stdout, all at once: a file in the same folder renamed over FILE (for node_exporter&apos;s textfile collector). A device, a FIFO or /dev/stdout is written to as it is, never replaced.</source>
        <translation>出力を標準出力でなく FILE にまとめて書きます: 同じフォルダーのファイルに書いてから FILE に名前を変えます (node_exporter の textfile collector 用)。デバイス、FIFO、/dev/stdout にはそのまま書き、置き換えません。</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>%1 を開けません: %2</translation>
    </message>
    <message>
        <source>Log in to the servers with ~/.netrc (in a systemd service: its credential &quot;netrc&quot;), which must be readable by you alone. Also QUORVEL_USER and QUORVEL_PASSWORD.</source>
        <translation>サーバーへのログインに ~/.netrc を使います (サービスとして動くときはその資格情報 &apos;netrc&apos;)。あなただけが読めるファイルにしてください。QUORVEL_USER と QUORVEL_PASSWORD も使えます。</translation>
    </message>
    <message>
        <source>Log in to the servers with FILE (netrc format: machine, login, password, default).</source>
        <translation>サーバーへのログインに FILE (&apos;netrc&apos; 形式: &apos;machine&apos;、&apos;login&apos;、&apos;password&apos;、&apos;default&apos;) を使います。</translation>
    </message>
    <message>
        <source>%1 is open to other users (mode %2), so its passwords are not used; make it private: chmod 600 %1</source>
        <translation>%1 はほかのユーザーも読み書きできる (モード %2) ため、そのパスワードは使いません。あなただけのものにしてください: &apos;chmod 600 %1&apos;</translation>
    </message>
    <message>
        <source>warning: a password in a URL on the command line can be read by every user of this computer (ps); give it with --netrc-file FILE or QUORVEL_PASSWORD instead</source>
        <translation>警告: コマンドラインの URL にあるパスワードは、このコンピューターのすべてのユーザーが読めます (&apos;ps&apos;)。代わりに --netrc-file FILE か QUORVEL_PASSWORD で渡してください</translation>
    </message>
    <message>
        <source>waiting for the line to rest</source>
        <translation>回線が落ち着くのを待っています</translation>
    </message>
    <message>
        <source>The line&apos;s rate swung as a lossy line&apos;s does (%1 Mbit/s on average in the probe): the sizes were kept to a run of about a minute rather than the minutes its swings would need, and one connection carries less than such a line does. Its capacity is the figure over several connections (--connections).</source>
        <translation>回線の速度が損失の多い回線のように揺れました (プローブの平均 %1 Mbit/s): その揺れに必要な数分ではなく、約 1 分の測定に収まるサイズにしました。このような回線では 1 本の接続は回線が運べる量より少なくしか運びません。回線の容量は複数の接続での値 (--connections) です。</translation>
    </message>
    <message>
        <source>The 95 % interval is ±%1 %, wider than ±10 %: the figure is too unsure to accept. Measure again, or with more --rounds.</source>
        <translation>95 % 区間が ±%1 % で、±10 % より広くなりました: 値が不確かすぎるため採用しません。もう一度測定するか、--rounds を増やしてください。</translation>
    </message>
    <message>
        <source>The 95 % interval is ±%1 %, wider than ±5 %: the line or the machine was unsteady. Measure again, or with more --rounds.</source>
        <translation>95 % 区間が ±%1 % で、±5 % より広くなりました: 回線またはコンピューターが不安定でした。もう一度測定するか、--rounds を増やしてください。</translation>
    </message>
    <message>
        <source>the first %1 probes met a queue left from before and were left out</source>
        <translation>最初の %1 回のプローブは前の通信が残した待ち行列に当たったため除外しました</translation>
    </message>
    <message>
        <source>The load sent %1 bytes in the %2 s of the latency probes under load, too little to load the line: no latency under load or responsiveness is given.</source>
        <translation>負荷時遅延の測定中の %2 秒間に負荷の転送が送信したのは %1 バイトだけで、回線に負荷がかかっていません。負荷時遅延と応答性は示しません。</translation>
    </message>
    <message>
        <source>The load received %1 bytes in the %2 s of the latency probes under load, too little to load the line: no latency under load or responsiveness is given.</source>
        <translation>負荷時遅延の測定中の %2 秒間に負荷の転送が受信したのは %1 バイトだけで、回線に負荷がかかっていません。負荷時遅延と応答性は示しません。</translation>
    </message>
    <message>
        <source>Line moved</source>
        <translation>回線の転送量</translation>
    </message>
    <message>
        <source>%1 bytes (received %2, sent %3)</source>
        <translation>%1 バイト (受信 %2、送信 %3)</translation>
    </message>
    <message>
        <source>The download was cut short at %1 bytes: %2.</source>
        <translation>ダウンロードを %1 バイトで打ち切りました: %2。</translation>
    </message>
    <message>
        <source>%1 downloads of %2 bytes (URL %3)</source>
        <translation>%2 バイトのダウンロード %1 回 (URL %3)</translation>
    </message>
    <message>
        <source>The run would move %1 bytes, more than %2: %3 still to come after %4 bytes.</source>
        <translation>測定は %1 バイトを転送することになり、%2 を超えます: %4 バイトの転送後、残りは %3 です。</translation>
    </message>
    <message>
        <source>the downloads&apos; %1 of --max-bytes %2 (the upload keeps the rest)</source>
        <translation>--max-bytes %2 のうちダウンロード分の %1 (残りはアップロード分)</translation>
    </message>
    <message>
        <source>--max-bytes %1</source>
        <translation>--max-bytes %1</translation>
    </message>
    <message>
        <source>Log in to the servers with ~/.netrc (in a systemd service: its credential &quot;netrc&quot;), which must be readable by you alone.</source>
        <translation>サーバーへのログインに ~/.netrc を使います (サービスとして動くときはその資格情報 &apos;netrc&apos;)。あなただけが読めるファイルにしてください。</translation>
    </message>
    <message>
        <source>%1 downloads of %2 bytes (URL 1) and of %3 bytes (URL 2) need %4 bytes</source>
        <translation>%2 バイト (URL 1) と %3 バイト (URL 2) のダウンロード各 %1 回には %4 バイトが必要です</translation>
    </message>
    <message>
        <source>%1, more than half of max bytes %2 (the upload keeps the other half).</source>
        <translation>%1。max bytes %2 の半分を超えています (残りの半分はアップロード分)。</translation>
    </message>
    <message>
        <source>%1, more than max bytes %2.</source>
        <translation>%1。max bytes %2 を超えています。</translation>
    </message>
</context>
<context>
    <name>EngineText</name>
    <message>
        <source>Cannot open file %1</source>
        <translation>ファイル %1 は開けません</translation>
    </message>
    <message>
        <source>Cannot create file %1</source>
        <translation>ファイル %1 を作成できません</translation>
    </message>
    <message>
        <source>Stream write error</source>
        <translation>ストリームへの書き込みエラー</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid floating point value</source>
        <translation>&apos;%1&apos; は正しい浮動小数点数値ではありません</translation>
    </message>
    <message>
        <source>Error: give a URL</source>
        <translation>エラー：URLを入れてください</translation>
    </message>
    <message>
        <source>Error: give a URL that starts with http://</source>
        <translation>エラー：http://から始まるURLを入れてください</translation>
    </message>
    <message>
        <source>Error: give a URL that starts with http:// or https://</source>
        <translation>エラー：http://かhttps://から始まるURLを入れてください</translation>
    </message>
    <message>
        <source>Error: URL1 and URL2 must be on the same host.</source>
        <translation>エラー：URL1とURL2を同じホストにしてください。</translation>
    </message>
    <message>
        <source>Error: use JPEG images.</source>
        <translation>エラー：JPEG画像を使ってください。</translation>
    </message>
    <message>
        <source>the entry does not start with &quot;URL1:,&quot;</source>
        <translation>「URL1:,」で始まる記録ではありません</translation>
    </message>
    <message>
        <source>&quot;,URL2:,&quot; is missing</source>
        <translation>「,URL2:,」がありません</translation>
    </message>
    <message>
        <source>the date and speed line cannot be read</source>
        <translation>日時と速度の行が読めません</translation>
    </message>
    <message>
        <source>the speed figures cannot be read</source>
        <translation>速度の数値が読めません</translation>
    </message>
    <message>
        <source>no blank line after the entry</source>
        <translation>記録の後に空行がありません</translation>
    </message>
    <message>
        <source>the entry is cut off</source>
        <translation>記録が途中で終わっています</translation>
    </message>
    <message>
        <source>the line is too long</source>
        <translation>行が長すぎます</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>コネクト中</translation>
    </message>
    <message>
        <source>measuring URL %1, download %2</source>
        <translation>URL %1の%2回目を測定中</translation>
    </message>
    <message>
        <source>measurement finished</source>
        <translation>測定終了</translation>
    </message>
    <message>
        <source>too little received or speed unstable</source>
        <translation>受信量不足または速度不安定</translation>
    </message>
    <message>
        <source>The files are too small or the line is unstable.
Check the URLs.</source>
        <translation>ファイルが小さすぎるか、回線が不安定です。
ＵＲＬを見直してください。</translation>
    </message>
    <message>
        <source>speed unstable</source>
        <translation>速度不安定</translation>
    </message>
    <message>
        <source>The line speed is too unstable to measure.
Try again.</source>
        <translation>回線速度が不安定なため、正確な測定ができません。
もう一度試してください。</translation>
    </message>
    <message>
        <source>speed unstable; not registered as the fastest result.</source>
        <translation>速度不安定; 最速結果に登録されません。</translation>
    </message>
    <message>
        <source>wrong choice of files</source>
        <translation>ファイル選択不正</translation>
    </message>
    <message>
        <source>The sizes of the files differ too little
Choose other files.</source>
        <translation>ファイルサイズの差が小さすぎます
ファイルを変更してください。</translation>
    </message>
    <message>
        <source>Do not use the computer while measuring.
Measure again.</source>
        <translation>測定中に操作をしないでください。
もう一度測定してください。</translation>
    </message>
    <message>
        <source>The files are too small for measuring.
Not registered as the fastest result.</source>
        <translation>測定用ファイルが小さすぎます。
最速結果に登録されません。</translation>
    </message>
    <message>
        <source>The line speed was unstable, the figure is not exact.
Not registered as the fastest result.</source>
        <translation>回線速度が不安定なため、正確ではありません。
最速結果に登録されません。</translation>
    </message>
    <message>
        <source>The line seems to have slowed down for a while.
Not registered as the fastest result.</source>
        <translation>一時的に回線速度が低下していたようです。
最速結果に登録されません。</translation>
    </message>
    <message>
        <source>The small file&apos;s speed is too low.
It seems not to reach the full speed.</source>
        <translation>「小さいファイル」の速度が遅すぎます。
最高速度に達していないようです。</translation>
    </message>
    <message>
        <source>Empty URL</source>
        <translation>URL が空です</translation>
    </message>
    <message>
        <source>HTTP Secure Socket is not supported</source>
        <translation>HTTPS には対応していません</translation>
    </message>
    <message>
        <source>Unsupported URL scheme</source>
        <translation>対応していない URL スキームです</translation>
    </message>
    <message>
        <source>Null Remote Address</source>
        <translation>接続先のアドレスが見つかりません</translation>
    </message>
    <message>
        <source>Invalid URL port</source>
        <translation>URL のポートが正しくありません</translation>
    </message>
    <message>
        <source>Host Lookup Canceled</source>
        <translation>ホスト名の解決を取り消しました</translation>
    </message>
    <message>
        <source>Connection Canceled</source>
        <translation>接続を取り消しました</translation>
    </message>
    <message>
        <source>Socket send aborted</source>
        <translation>送信を中断しました</translation>
    </message>
    <message>
        <source>Socket readln aborted</source>
        <translation>受信を中断しました</translation>
    </message>
    <message>
        <source>Socket capture aborted</source>
        <translation>データの受信を中断しました</translation>
    </message>
    <message>
        <source>TLS handshake failed: %1</source>
        <translation>TLS ハンドシェイクに失敗しました: %1</translation>
    </message>
    <message>
        <source>Connection Failed</source>
        <translation>接続できませんでした</translation>
    </message>
    <message>
        <source>10054:Connection reset by peer</source>
        <translation>10054:接続が相手側からリセットされました</translation>
    </message>
    <message>
        <source>Transfer incomplete: %1 of %2 bytes received</source>
        <translation>転送が途中で終わりました: %2 バイト中 %1 バイトを受信</translation>
    </message>
    <message>
        <source>Already connected</source>
        <translation>すでに接続しています</translation>
    </message>
    <message>
        <source>Certificate error: %1</source>
        <translation>証明書のエラー: %1</translation>
    </message>
    <message>
        <source>Connection timed out after %1 s</source>
        <translation>%1 秒以内に接続できませんでした</translation>
    </message>
    <message>
        <source>Download timed out after %1 s</source>
        <translation>%1 秒以内にダウンロードが終わりませんでした</translation>
    </message>
    <message>
        <source>Response header too large</source>
        <translation>応答ヘッダーが大きすぎます</translation>
    </message>
    <message>
        <source>Invalid Content-Length</source>
        <translation>Content-Length が正しくありません</translation>
    </message>
    <message>
        <source>Range reply does not match the request for bytes=0-%1: %2</source>
        <translation>範囲要求 bytes=0-%1 に合わない応答です: %2</translation>
    </message>
    <message>
        <source>status %1</source>
        <translation>ステータス %1</translation>
    </message>
    <message>
        <source>206 without Content-Range</source>
        <translation>Content-Range のない 206</translation>
    </message>
    <message>
        <source>Content-Range &quot;%1&quot; with Content-Length %2</source>
        <translation>Content-Range &quot;%1&quot;、Content-Length %2</translation>
    </message>
    <message>
        <source>Content-Range &quot;%1&quot;</source>
        <translation>Content-Range &quot;%1&quot;</translation>
    </message>
    <message>
        <source>The reply is not HTTP: it has no status line</source>
        <translation>HTTP の応答ではありません: ステータス行がありません</translation>
    </message>
    <message>
        <source>Too many redirects (more than %1)</source>
        <translation>リダイレクトが多すぎます (%1 回を超えました)</translation>
    </message>
    <message>
        <source>Redirect from https to http refused</source>
        <translation>https から http へのリダイレクトは拒否しました</translation>
    </message>
    <message>
        <source>Invalid chunked encoding</source>
        <translation>チャンク形式が不正です</translation>
    </message>
    <message>
        <source>Transfer incomplete: %1 bytes received before the last chunk</source>
        <translation>転送が途中で終わりました: 最後のチャンクの前に %1 バイトを受信</translation>
    </message>
    <message>
        <source>Stream read error</source>
        <translation>ストリームからの読み込みエラー</translation>
    </message>
    <message>
        <source>Invalid stream format</source>
        <translation>不正なストリーム フォーマット</translation>
    </message>
    <message>
        <source>Property does not exist</source>
        <translation>プロパティが存在しません</translation>
    </message>
    <message>
        <source>Invalid property value</source>
        <translation>不正なプロパティの値です</translation>
    </message>
    <message>
        <source>Enter URL1 and URL2.</source>
        <translation>URL1とURL2を入力してください。</translation>
    </message>
    <message>
        <source>Enter URL1 and URL2.
Choosing them from the Quick measurement menu is easiest.</source>
        <translation>URL1とURL2を入力してください。
「簡易測定」メニューから選択すると簡単です。</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>Cannot start the browser (%1)</source>
        <translation>ブラウザを起動できません (%1)</translation>
    </message>
    <message>
        <source>The URL is not valid: %1</source>
        <translation>URL が正しくありません: %1</translation>
    </message>
    <message>
        <source>An upload is already running</source>
        <translation>アップロードはすでに実行中です</translation>
    </message>
    <message>
        <source>Invalid upload size</source>
        <translation>アップロードのサイズが正しくありません</translation>
    </message>
    <message>
        <source>Upload canceled</source>
        <translation>アップロードを取り消しました</translation>
    </message>
    <message>
        <source>The server&apos;s reply to the upload is not HTTP</source>
        <translation>アップロードへのサーバーの応答が HTTP ではありません</translation>
    </message>
    <message>
        <source>The server answered %1 to the upload</source>
        <translation>サーバーはアップロードに %1 と応答しました</translation>
    </message>
    <message>
        <source>The server answered %1 before the whole body arrived (%2 of %3 bytes)</source>
        <translation>本文がすべて届く前にサーバーが %1 と応答しました (%3 バイト中 %2 バイト)</translation>
    </message>
    <message>
        <source>The connection ended before the server answered the upload (%1 of %2 bytes sent)</source>
        <translation>サーバーが応答する前に接続が切れました (%2 バイト中 %1 バイトを送信)</translation>
    </message>
    <message>
        <source>Upload timed out after %1 s</source>
        <translation>%1 秒以内にアップロードが終わりませんでした</translation>
    </message>
    <message>
        <source>Probes already running</source>
        <translation>遅延の測定はすでに実行中です</translation>
    </message>
    <message>
        <source>the JSON line cannot be read</source>
        <translation>JSON の行が読めません</translation>
    </message>
    <message>
        <source>the run has no estimate</source>
        <translation>推定値のない測定です</translation>
    </message>
    <message>
        <source>the estimate is 0 or less, or 10^12 kbps or more</source>
        <translation>推定値が 0 以下か 10^12 キロビット毎秒以上です</translation>
    </message>
</context>
<context>
    <name>HistoryStartup</name>
    <message>
        <source>Shows Quorvel&apos;s result log as a chart and a table, and follows it.</source>
        <translation>Quorvel の結果ログをグラフと表で表示し、追記を追いかけます。</translation>
    </message>
    <message>
        <source>The result log (default: resultlog.txt in the working directory, else run/resultlog.txt under it, where the window keeps it when started there or by scripts/run.sh; else ~/.local/state/quorvel/resultlog.txt, where the hourly timer writes it).</source>
        <translation>結果ログ (既定は作業フォルダーの resultlog.txt、なければその下の run/resultlog.txt: ウィンドウをそこで起動したとき、または scripts/run.sh で起動したときにウィンドウが記録する場所。それもなければ毎時のタイマーが記録する ~/.local/state/quorvel/resultlog.txt)。</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Drive</source>
        <translation>ドライブ</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>フォルダ</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <comment>All other platforms</comment>
        <translation>ショートカット</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Displays help on commandline options.</source>
        <translation>コマンドラインオプションのヘルプを表示する。</translation>
    </message>
    <message>
        <source>Displays help including Qt specific options.</source>
        <translation>Qt 固有のオプションを含むヘルプを表示する。</translation>
    </message>
</context>
<context>
    <name>qv::HistoryChart</name>
    <message>
        <source>Estimated speed over time</source>
        <translation>推定速度の推移</translation>
    </message>
    <message>
        <source>Measured at</source>
        <translation>測定日時</translation>
    </message>
    <message>
        <source>Estimated speed (Mbps)</source>
        <translation>推定速度 (Mbps)</translation>
    </message>
    <message>
        <source>Selected</source>
        <translation>選択</translation>
    </message>
    <message>
        <source>(no host)</source>
        <translation>(ホストなし)</translation>
    </message>
    <message>
        <source>median of %1</source>
        <translation>%1 の中央値</translation>
    </message>
    <message>
        <source>Latency (ms)</source>
        <translation>遅延 (ms)</translation>
    </message>
    <message>
        <source>%1 upload</source>
        <translation>%1 アップロード</translation>
    </message>
    <message>
        <source>%1 idle</source>
        <translation>%1 静止時</translation>
    </message>
    <message>
        <source>%1 loaded (down)</source>
        <translation>%1 負荷時 (下り)</translation>
    </message>
    <message>
        <source>%1 loaded (up)</source>
        <translation>%1 負荷時 (上り)</translation>
    </message>
    <message>
        <source>download ——  upload – –  |  latency (ms, right): idle ·····  loaded while downloading –·–  while uploading –··–</source>
        <translation>ダウンロード ——  アップロード – –  |  遅延 (ms、右軸): 静止時 ·····  ダウンロード中 –·–  アップロード中 –··–</translation>
    </message>
    <message>
        <source>%1 download 95 % interval</source>
        <translation>%1 ダウンロードの 95 % 区間</translation>
    </message>
    <message>
        <source>%1 upload 95 % interval</source>
        <translation>%1 アップロードの 95 % 区間</translation>
    </message>
    <message>
        <source>
Upload: %1 Mbps</source>
        <translation>
アップロード: %1 Mbps</translation>
    </message>
    <message>
        <source>
Latency: idle %1 ms, while downloading %2 ms, while uploading %3 ms</source>
        <translation>
遅延: 静止時 %1 ms、ダウンロード中 %2 ms、アップロード中 %3 ms</translation>
    </message>
    <message>
        <source>
Upload URL: %1</source>
        <translation>
アップロード先: %1</translation>
    </message>
</context>
<context>
    <name>qv::HistoryModel</name>
    <message>
        <source>Measured at</source>
        <translation>測定日時</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>ホスト</translation>
    </message>
    <message>
        <source>Mon</source>
        <translation>月</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>火</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>水</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>木</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>金</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>土</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>日</translation>
    </message>
    <message>
        <source>Upload (kbps)</source>
        <translation>アップロード (kbps)</translation>
    </message>
    <message>
        <source>Idle latency (ms)</source>
        <translation>静止時の遅延 (ms)</translation>
    </message>
    <message>
        <source>Latency while downloading (ms)</source>
        <translation>ダウンロード中の遅延 (ms)</translation>
    </message>
    <message>
        <source>Latency while uploading (ms)</source>
        <translation>アップロード中の遅延 (ms)</translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>qv::HistoryWindow</name>
    <message>
        <source>%1 runs</source>
        <translation>%1 回</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>開く(&amp;O)...</translation>
    </message>
    <message>
        <source>Export as &amp;CSV...</source>
        <translation>CSV形式で書き出し(&amp;C)...</translation>
    </message>
    <message>
        <source>Export as &amp;JSON...</source>
        <translation>JSON形式で書き出し(&amp;J)...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;X)</translation>
    </message>
    <message>
        <source>View</source>
        <translation>表示</translation>
    </message>
    <message>
        <source> Period: </source>
        <translation> 表示期間: </translation>
    </message>
    <message>
        <source>7 days</source>
        <translation>7 日</translation>
    </message>
    <message>
        <source>30 days</source>
        <translation>30 日</translation>
    </message>
    <message>
        <source>All</source>
        <translation>すべて</translation>
    </message>
    <message>
        <source>Quorvel history - %1</source>
        <translation>Quorvel 測定履歴 - %1</translation>
    </message>
    <message>
        <source>Open a result log</source>
        <translation>測定履歴を開く</translation>
    </message>
    <message>
        <source>Result logs (*.txt);;All files (*)</source>
        <translation>測定履歴 (*.txt);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>%1 does not exist yet</source>
        <translation>%1 はまだありません</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 件の記録</translation>
    </message>
    <message>
        <source>  %1 damaged entries skipped</source>
        <translation>&#x3000;%1 件の不正な記録を読み飛ばしました</translation>
    </message>
    <message>
        <source>No entries</source>
        <translation>記録なし</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>ホスト</translation>
    </message>
    <message>
        <source>All time</source>
        <translation>全期間</translation>
    </message>
    <message>
        <source>Fastest</source>
        <translation>最速</translation>
    </message>
    <message>
        <source>Median</source>
        <translation>中央値</translation>
    </message>
    <message>
        <source>Slowest (Mbps)</source>
        <translation>最遅 (Mbps)</translation>
    </message>
    <message>
        <source>Last 30 days</source>
        <translation>最近30日</translation>
    </message>
    <message>
        <source>(no host)</source>
        <translation>(ホストなし)</translation>
    </message>
    <message>
        <source>Export as JSON</source>
        <translation>JSON形式で書き出し</translation>
    </message>
    <message>
        <source>Export as CSV</source>
        <translation>CSV形式で書き出し</translation>
    </message>
    <message>
        <source>%1 entries exported to %2</source>
        <translation>%1 件を %2 に書き出しました</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>%1 is not a plain file: only a log file is read and followed</source>
        <translation>%1 は通常のファイルではありません。記録ファイルだけを読んで追います</translation>
    </message>
    <message>
        <source>%1 x%2</source>
        <translation>%1 %2 件</translation>
    </message>
    <message>
        <source>%1 (line %2)</source>
        <translation>%1 (%2 行目)</translation>
    </message>
    <message>
        <source>%1: %2 times, lines %3 to %4</source>
        <translation>%1: %2 回、%3 行目から %4 行目</translation>
    </message>
    <message>
        <source>an unfinished entry at the end (line %1)</source>
        <translation>末尾の書きかけの記録 (%1 行目)</translation>
    </message>
    <message>
        <source>unfinished at the end x1</source>
        <translation>末尾の書きかけ 1 件</translation>
    </message>
    <message>
        <source> (%1)</source>
        <translation>（%1）</translation>
    </message>
    <message>
        <source>  reading the log: %1 %</source>
        <translation>&#x3000;記録を読み込み中: %1 %</translation>
    </message>
    <message>
        <source>%1 (upload)</source>
        <translation>%1 (上り)</translation>
    </message>
</context>
</TS>
