// The Connection tab with credentials from an AWS profile, against the
// loopback endpoint reached as the AWS command line would reach it: through
// AWS_ENDPOINT_URL and AWS_CA_BUNDLE, with no endpoint set in the window. A
// role profile, a role that asks for an MFA code in the window's dialog, and
// the saved store keeping the profile's name beside the key fields.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <cstdlib>
#include <memory>

#include "credentials_store/credentials_store.h"
#include "dialogs/simple_input_dialog.h"
#include "gui_test_support.h"
#include "support/loopback_endpoint.h"
#include "tabs/connection_tab.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;
using varnmoor::testing::LoopbackEndpoint;
using varnmoor::testing::LoopbackTransport;

namespace {

// The session ARN expected below is built from this: account 123456789012, role name "migration",
// then the profile's role_session_name. Changing it here means changing those literals too.
const char* const ROLE = "arn:aws:iam::123456789012:role/migration";
const char* const MFA_SERIAL = "arn:aws:iam::123456789012:mfa/operator";

// Creates missing parent folders first, because opening a file for writing does not. A failed
// QVERIFY records the failure and returns from this helper only, so the caller carries on.
void write_text(const QString& path, const std::string& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.data(), static_cast<qint64>(text.size()));
}

QStringList items(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

// Live mode chosen, credentials from `profile`.
void choose_profile(Window& w, const QString& profile) {
  // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so each
  // choice here is followed by emitting the signal by hand.
  w->mode_var->setCurrentIndex(1);
  emit w->mode_var->activated(1);
  ConnectionTab& tab = *w->tab_conn;
  // Index 1 is the profile source; going back to index 0 is what makes profile_chosen() false
  // further down.
  tab.cmb_cred_source->setCurrentIndex(1);
  emit tab.cmb_cred_source->activated(1);
  tab.cmb_profile->setCurrentText(profile);
  emit tab.cmb_profile->activated(tab.cmb_profile->currentIndex());
}

}  // namespace

// One endpoint serves all the tests. Its address goes into the environment before a window exists,
// and init() resets the endpoint and rewrites the profile files before each test, so no test
// depends on what another left behind.
class ProfileConnectionTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // The address and CA bundle are known only once the endpoint exists, so it is built before the
    // variables are set. They stay set for the whole process, replacing values inherited from the
    // shell, and metadata lookup is turned off so credentials cannot come from an instance role.
    endpoint_ = std::make_unique<LoopbackEndpoint>(LoopbackTransport::https);
    ::setenv("AWS_ENDPOINT_URL", endpoint_->https_url().c_str(), 1);
    ::setenv("AWS_CA_BUNDLE", endpoint_->ca_bundle().c_str(), 1);
    ::setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
  }

  void init() {
    reset_home();
    endpoint_->reset();
    const QString aws = QDir::homePath() + "/.aws/";
    // The base profile holds the endpoint's long-term key pair. Both role profiles name it as
    // source_profile, so it signs the AssumeRole call and nothing after it.
    write_text(aws + "credentials", std::string("[base]\naws_access_key_id = ") + varnmoor::testing::LOOPBACK_ACCESS_KEY +
                                        "\naws_secret_access_key = " + varnmoor::testing::LOOPBACK_SECRET_KEY + "\n");
    // Only "role" sets a region, which is how the test can tell that eu-west-2 in the region field
    // came from the profile.
    write_text(aws + "config", std::string("[profile role]\nrole_arn = ") + ROLE +
                                   "\nsource_profile = base\nrole_session_name = window\nregion = eu-west-2\n"
                                   "[profile mfa]\nrole_arn = " + ROLE + "\nsource_profile = base\nmfa_serial = " +
                                   MFA_SERIAL + "\nrole_session_name = window-mfa\n");
  }

  void connects_with_a_role_profile_and_saves_its_name() {
    Window w;
    choose_profile(w, "role");
    ConnectionTab& tab = *w->tab_conn;
    // The list merges both files: base comes from credentials, mfa and role from config.
    QCOMPARE(items(tab.cmb_profile), QStringList({"base", "mfa", "role"}));
    QCOMPARE(tab.e_region->get(), QString("eu-west-2"));
    QVERIFY(!tab.e_key->isEnabled());
    tab.btn_test->click();
    // The click only starts the connection; a provider that is no longer null marks its success.
    // The 40000 ms is an upper limit, not a fixed delay.
    QVERIFY(wait_for([&w] { return w->provider != nullptr; }, 40000));
    QCOMPARE(w->credentials.profile, std::string("role"));
    QCOMPARE(w->credentials.region, std::string("eu-west-2"));
    const QString log = log_text(*w);
    QVERIFY2(log.contains("Credentials from profile 'role': arn:aws:sts::123456789012:assumed-role/migration/window"),
             qPrintable(log));
    QVERIFY(log.contains("Identity OK - AccountId=123456789012 Arn=arn:aws:sts::123456789012:assumed-role/migration/window"));
    // The requests went to AWS_ENDPOINT_URL, signed with the role's keys, not the source profile's.
    const Json requests = endpoint_->requests();
    // Without this an empty request log would skip the loop and pass without comparing anything.
    QVERIFY(!requests.empty());
    for (const Json& request : requests) {
      const std::string authorization = varnmoor::testing::logged_header(request, "Authorization");
      const bool assume = request["operation"] == "AssumeRole";
      // Comparing the two booleans checks both directions: AssumeRole must carry the source key,
      // and any other operation signed with it gives true against false and fails. The closing
      // slash ends the key ID, so a longer ID with the same start cannot match.
      QCOMPARE(authorization.find(std::string("Credential=") + varnmoor::testing::LOOPBACK_ACCESS_KEY + "/") !=
                   std::string::npos,
               assume);
    }

    // The saved store keeps the profile beside what the key fields hold.
    tab.e_key->set("AKIDTYPEDINTHEFORM01");
    tab.btn_save->click();
    const std::optional<Credentials> saved = credentials_store::load_credentials();
    QVERIFY(saved.has_value());
    QCOMPARE(saved->profile, std::string("role"));
    QCOMPARE(saved->access_key_id, std::string("AKIDTYPEDINTHEFORM01"));
    // Moving off the profile source first makes profile_chosen() false, so the true after loading
    // can only come from the store.
    tab.cmb_cred_source->setCurrentIndex(0);
    emit tab.cmb_cred_source->activated(0);
    QVERIFY(!tab.profile_chosen());
    tab.on_load_credentials();
    QVERIFY(tab.profile_chosen());
    QCOMPARE(tab.cmb_profile->currentText(), QString("role"));
    QCOMPARE(tab.e_key->get(), QString("AKIDTYPEDINTHEFORM01"));
  }

  void asks_the_mfa_code_in_a_dialog() {
    // Gives the endpoint the device serial and the one-time code that the scripted dialog types
    // below.
    endpoint_->control("identity", {{"mfa", {{"serial", MFA_SERIAL}, {"code", "135790"}}}});
    Window w;
    QString asked;
    // Queued before the click, because the dialog opens while the connection is under way. The
    // reference cast throws if some other kind of dialog appears.
    w.prompts->dialogs.push_back([&asked](QDialog& dialog) {
      auto& form = dynamic_cast<SimpleInputDialog&>(dialog);
      asked = form.windowTitle();
      // Title and labels are joined into one string, so the check below does not depend on which
      // of them shows the serial.
      for (const QLabel* label : form.findChildren<QLabel*>()) asked += " | " + label->text();
      form.vars.at(0)->set("135790");
      form.btn_ok->click();
    });
    choose_profile(w, "mfa");
    w->tab_conn->btn_test->click();
    QVERIFY(wait_for([&w] { return w->provider != nullptr; }, 40000));
    QVERIFY2(asked.contains("MFA code for profile 'mfa'") && asked.contains(MFA_SERIAL), qPrintable(asked));
    // Called without a value, control() reads the state back. A single entry shows that connecting
    // assumed the role once, so one code was enough.
    const Json assumed = endpoint_->control("identity")["assumed"];
    QCOMPARE(assumed.size(), std::size_t{1});
    QCOMPARE(assumed[0]["SerialNumber"].get<std::string>(), std::string(MFA_SERIAL));

    // Cancelled: the test fails and says so; nothing is signed with the role.
    Window cancelled;
    choose_profile(cancelled, "mfa");
    cancelled->tab_conn->btn_test->click();  // no scripted dialog: the prompter cancels it
    // Waits for the error message, since the provider stays null here and cannot signal the end.
    QVERIFY(wait_for([&cancelled] { return !cancelled.prompts->texts(MessageKind::Error).isEmpty(); }, 40000));
    QVERIFY2(cancelled.prompts->texts(MessageKind::Error).front().contains("the MFA code for the profile 'mfa' was cancelled"),
             qPrintable(cancelled.prompts->texts(MessageKind::Error).front()));
    QVERIFY(cancelled->provider == nullptr);
  }

 private:
  std::unique_ptr<LoopbackEndpoint> endpoint_;
};

VARNMOOR_GUI_TEST_MAIN(ProfileConnectionTest)

#include "profile_connection_test.moc"
